#pragma once
// The key that authenticates undo journals: 32 random bytes of the user's
// own, in the user's data folder ($XDG_DATA_HOME/Pelmora/journal.key, or
// ~/.local/share/Pelmora/journal.key when XDG_DATA_HOME is unset), made on
// first use with mode 0600. A journal whose tag this key does not give was
// made by someone else, on another machine or account, or changed since.

#include <QByteArray>

#include <string>

namespace pelmora {

// Where the key is (or will be).
std::string JournalKeyPath();

// The key. With `create`, one is made when there is none yet; without it,
// a missing key gives an empty array. Throws TPelmoraError naming the key
// file when it cannot be read or made, or is not the user's own and
// private.
QByteArray JournalKey(bool create);

} // namespace pelmora

#pragma once
// Path and text rules shared by the readers, the exporters and the window.
// Paths are byte strings; "/" is the only separator.

#include <string>
#include <string_view>

namespace pelmora {

// The text after the last "/" (the whole path when there is none).
std::string FileNamePart(std::string_view path);

// The folder of `path`: the text before its last "/" ("/" for a file at
// the root, "." when there is no "/").
std::string FolderPart(std::string_view path);

// The text from the last "." on, dot included, provided no "/" follows that
// dot; empty otherwise.
std::string ExtractExt(std::string_view path);

// Lower-cases the letters A to Z only; every other byte is kept.
std::string LowerAscii(std::string_view text);

// True for the path of an archive: its extension, lower-cased, is ".img".
bool IsArchivePath(std::string_view path);

// `path` with the extension of its file name part replaced by `ext`, or with
// `ext` appended when the file name part has no ".".
std::string ChangeExt(std::string_view path, std::string_view ext);

// Names and texts from files are 8-bit strings; they are shown and printed as
// ISO 8859-1, so every byte maps to exactly one character and nothing is lost.
std::string Latin1ToUtf8(std::string_view text);
// The reverse, for a name typed or taken from a file name: characters up
// to U+00FF become their byte; any other byte is kept as it is.
std::string Utf8ToLatin1(std::string_view text);

// `text` as valid UTF-8: its own bytes where they form UTF-8, U+FFFD for
// those that do not. For paths and command-line words, which are UTF-8.
std::string ValidUtf8(std::string_view text);

} // namespace pelmora

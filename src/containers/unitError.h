#pragma once
// The one error type of the core: what went wrong, and in which file.

#include <stdexcept>
#include <string>

namespace pelmora {

// A fault found while reading or writing a file. what() reads
// "<file>: <fault>" so that every message names the file it is about.
class TPelmoraError : public std::runtime_error {
public:
    TPelmoraError(const std::string& file, const std::string& fault)
        : std::runtime_error(file + ": " + fault) {}

protected:
    // For TUserError's refusals, which the program words whole.
    explicit TPelmoraError(const std::string& message) : std::runtime_error(message) {}
};

// A refusal the program foresees and words itself (a missing .dir file, a
// bitmap of the wrong size, a texture that cannot be replaced). The window
// shows these in its own error box rather than the generic one. Only these
// may be worded without the "<file>: " prefix.
class TUserError : public TPelmoraError {
public:
    TUserError(const std::string& file, const std::string& fault) : TPelmoraError(file, fault) {}
    explicit TUserError(const std::string& message) : TPelmoraError(message) {}
};

} // namespace pelmora

#pragma once
// pelmora-cli: list, info, export and replace on dictionaries and archives.

#include "app/unitCliProgress.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pelmora {

// Exit statuses of the command line.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the file could not be read or written as asked
constexpr int kExitUsage = 2;   // the command line itself is wrong

// Runs the command line `args` (without the program name), printing results
// to `out` and messages to `err`. Returns the exit status. `terminal` says
// whether `err` is a terminal, where long commands show their progress.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const TCliTerminal& terminal = {});

// The manual page pelmora-cli(1), in roff: the synopses, commands, export
// kinds and exit statuses --help prints, from the same tables and text, so
// that the two never disagree.
std::string ManPageText();

} // namespace pelmora

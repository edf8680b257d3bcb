#pragma once
// What pelmora-cli says of itself, from the command and export-kind rows:
// --help, the help of one command and (unitCli.h) the manual page.

#include "app/unitCliParse.h"

#include <string>

namespace pelmora {

// The whole help: every synopsis, what PATH is, every command, export kind
// and exit status.
std::string HelpText();

// `pelmora-cli help COMMAND`: the command's usage line and description,
// with the format names or export kinds where it takes them.
std::string CommandHelpText(const TCommandRow& row);

} // namespace pelmora

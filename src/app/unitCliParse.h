#pragma once
// Reading a command line by the tables: the option rows say which options
// there are and check their values, a command's synopsis says which of
// them it takes and how many words; each command then reads its own
// arguments from the line it was given.

#include "app/unitCliProgress.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// A command line that does not fit: exit status 2, with the message.
struct TUsageError {
    std::string Message;
};

void Require(bool condition, const std::string& message);

// A command line as the tables read it: options known to the command, each
// value checked by its option's row, the words as many as its synopsis
// takes.
struct TCliLine {
    std::string Command;
    std::vector<std::string> Words;                           // the positional arguments, in order
    std::vector<std::pair<std::string, std::string>> Options; // in the order given; a flag's value is empty
    TCliTerminal Terminal;                                    // where the run is (RunCli's caller says)

    bool Has(std::string_view option) const;
    // The value given to `option`, or `otherwise` when it was not given.
    std::string Value(std::string_view option, const std::string& otherwise = {}) const;
    std::vector<std::string> Values(std::string_view option) const;
};

// One row per command. Its synopsis is both the usage line of the help and
// the list of options the command accepts, so the two cannot drift apart;
// the words before the first option are its positional arguments, of which
// "WORD..." takes one or more. Run reads the command's own arguments from
// the line (a TUsageError when they do not fit) and does the work.
struct TCommandRow {
    const char* Name;
    const char* Synopsis;
    const char* Description;
    int (*Run)(const TCliLine& line, std::ostream& out, std::ostream& err);
};

// Every command, in the order help lists them (the table in unitCli.cpp).
std::span<const TCommandRow> CommandRows();
// The row of the command called `name`, or nullptr.
const TCommandRow* FindCommand(const std::string& name);
std::vector<std::string> CommandNames();

// Reads `argv` (the command's name first) by the tables: options as
// "--name value" or "--name=value", "--" ending them. Throws TUsageError
// for an unknown command or option, an option the command does not take or
// one given twice that may not be, a value that is missing or out of
// bounds, and too few or too many words.
TCliLine ParseLine(const std::vector<std::string>& argv);

// The values of --index, as numbers (checked by ParseLine).
std::vector<int> IndexValues(const TCliLine& line);
// The value of a numeric option (checked by ParseLine), or `otherwise`.
int NumberValue(const TCliLine& line, std::string_view option, int otherwise);

// The options a synopsis names: every word that starts with "--", without
// the brackets and dots around it.
std::vector<std::string> SynopsisOptions(const std::string& synopsis);

// "A, B and C" (or with `last` before the last).
std::string JoinWords(const std::vector<std::string>& words, const char* last = " and ");

// "; did you mean 'x'?" for the candidate nearest to `word`, when one is
// near enough to be a likely slip; empty otherwise.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates);

} // namespace pelmora

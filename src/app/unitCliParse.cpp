/*
 * Turns argv into a TCliLine by two tables. kOptions says which options exist, whether they take a
 * value or may repeat, and how a value is checked; each command's synopsis says which of those
 * options it accepts and how many positional words it needs. ParseLine finds the command first,
 * then sorts the remaining words into Words and Options, checking each option against both tables,
 * and checks the word count last. Every refusal is a TUsageError, often ending in a Suggestion
 * picked by edit distance. IndexValues and NumberValue convert the stored strings later with
 * std::stoi, relying on these checks.
 */
#include "app/unitCliParse.h"

#include "containers/unitPaths.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace pelmora {
namespace {

// `text` as a whole number; none when it is not one or does not fit an int.
std::optional<int> WholeNumber(const std::string& text)
{
    // from_chars takes an optional minus and digits only: "12" gives 12, while "", "+3" and " 3"
    // fail, and "12a" stops early and fails the end check below. A value past int's range sets ec,
    // so it gives none too.
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Accepts 0 and up with no upper bound; "-1" parses as a number but fails the bound.
void CheckIndex(const std::string& text)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < 0) throw TUsageError{"--index needs a texture index (0 or more), not '" + text + "'"};
}

// The value of `option`, a whole number from `least` to `most`.
void CheckNumber(const std::string& option, const std::string& text, int least, int most)
{
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < least || *value > most)
        throw TUsageError{option + " needs a number from " + std::to_string(least) + " to " + std::to_string(most) +
                          ", not '" + text + "'"};
}

// One row per option: its name, whether it takes a value, whether it may be
// given more than once, and the check of its value (null: any).
struct TOptionRow {
    const char* Name;
    bool TakesValue;
    bool Repeatable;
    // ParseLine calls it on the value, which is empty for a flag; a check rejects by throwing
    // TUsageError.
    void (*Check)(const std::string& value);
};

// Only --index is Repeatable, so ParseLine refuses any other option given twice. A row makes an
// option known; a command still takes it only when the command's synopsis names it. The lambdas
// capture nothing, so they convert to the plain function pointer Check holds.
const TOptionRow kOptions[] = {
    {"--entry", true, false, nullptr},
    {"--index", true, true, CheckIndex},
    {"--json", false, false, nullptr},
    {"--as", true, false, nullptr},
    {"--out", true, false, nullptr},
    {"--force", false, false, nullptr},
    {"--color", true, false, nullptr},
    {"--alpha", true, false, nullptr},
    {"--from", true, false, nullptr},
    {"--mips", false, false, nullptr},
    {"--dry-run", false, false, nullptr},
    {"--undo", true, false, nullptr},
    {"--spec-formats", false, false, nullptr},
    {"--size", true, false, [](const std::string& v) { CheckNumber("--size", v, 32, 1024); }},
    {"--columns", true, false, [](const std::string& v) { CheckNumber("--columns", v, 1, 64); }},
    {"--resize", false, false, nullptr},
    {"--dither", false, false, nullptr},
    {"--format", true, false, nullptr},
    {"--name", true, false, nullptr},
    {"--alpha-name", true, false, nullptr},
    {"--like", true, false, nullptr},
    {"--drop-damaged", false, false, nullptr},
};

// Exact, case-sensitive match by linear scan; nullptr when no row has the name.
const TOptionRow* FindOption(const std::string& name)
{
    for (const TOptionRow& row : kOptions)
        if (name == row.Name) return &row;
    return nullptr;
}

// The positional words of a synopsis: those before its first option.
std::vector<std::string> SynopsisWords(const std::string& synopsis)
{
    // Splits on single spaces until a word starts with '[' or "--". For "PATH OUT [--json]" it
    // yields {"PATH", "OUT"}. A last word ends at size, so `at` becomes size + 1 and the loop
    // stops.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < synopsis.size() && synopsis[at] != '[' && synopsis.compare(at, 2, "--") != 0) {
        const std::size_t end = std::min(synopsis.find(' ', at), synopsis.size());
        words.push_back(synopsis.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Levenshtein distance, for the suggestions of the nearest name.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    // Keeps one row of the distance table: row[j] is the distance from a's first i characters to
    // b's first j. `diagonal` keeps the previous row's row[j-1] before it is overwritten. Example:
    // "--jsn" against "--json" gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Deletion, insertion or substitution, the last free when the characters match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "list, find and import": the commands whose synopsis names `option`.
std::string CommandsTaking(const std::string& option)
{
    // Commands come in the table's order and are joined by JoinWords, for example "list and info".
    std::vector<std::string> names;
    for (const TCommandRow& row : CommandRows()) {
        const std::vector<std::string> options = SynopsisOptions(row.Synopsis);
        if (std::find(options.begin(), options.end(), option) != options.end()) names.emplace_back(row.Name);
    }
    return JoinWords(names);
}

// Checks the number of positional words against the command's synopsis.
void CheckWords(const TCliLine& line, const TCommandRow& command)
{
    const std::vector<std::string> slots = SynopsisWords(command.Synopsis);
    // A last slot such as "FILE..." accepts any number of further words.
    const bool lastRepeats = !slots.empty() && slots.back().ends_with("...");
    Require(line.Words.size() >= slots.size(), line.Command + " needs " + JoinWords(slots));
    // With slots {PATH} and words {a, b}, this reports "more than one PATH: 'a' and 'b'", quoting
    // the last word a slot took and the first surplus word.
    if (!lastRepeats && line.Words.size() > slots.size())
        throw TUsageError{"more than one " + slots.back() + ": '" + line.Words[slots.size() - 1] + "' and '" +
                          line.Words[slots.size()] + "'"};
}

} // namespace

void Require(bool condition, const std::string& message)
{
    if (!condition) throw TUsageError{message};
}

bool TCliLine::Has(std::string_view option) const
{
    // Counts flags too, since they are stored with an empty value.
    return std::any_of(Options.begin(), Options.end(), [option](const auto& given) { return given.first == option; });
}

// The first occurrence wins. An empty value given as "--name=" is returned as empty, not as
// `otherwise`.
std::string TCliLine::Value(std::string_view option, const std::string& otherwise) const
{
    for (const auto& [name, value] : Options)
        if (name == option) return value;
    return otherwise;
}

// Every occurrence, in the order given; this is how the repeatable --index is read.
std::vector<std::string> TCliLine::Values(std::string_view option) const
{
    std::vector<std::string> values;
    for (const auto& [name, value] : Options)
        if (name == option) values.push_back(value);
    return values;
}

const TCommandRow* FindCommand(const std::string& name)
{
    for (const TCommandRow& row : CommandRows())
        if (name == row.Name) return &row;
    return nullptr;
}

std::vector<std::string> CommandNames()
{
    std::vector<std::string> names;
    for (const TCommandRow& row : CommandRows()) names.emplace_back(row.Name);
    return names;
}

std::vector<std::string> SynopsisOptions(const std::string& synopsis)
{
    std::vector<std::string> options;
    // Each "--" starts an option that runs to the next space or ']'. The search resumes two
    // characters on, so "[--out FILE] [--json]" gives {"--out", "--json"}.
    for (std::size_t at = synopsis.find("--"); at != std::string::npos; at = synopsis.find("--", at + 2)) {
        const std::size_t end = synopsis.find_first_of(" ]", at);
        options.push_back(synopsis.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return options;
}

std::string JoinWords(const std::vector<std::string>& words, const char* last)
{
    // No words give "", one gives the word alone, two give "A and B", and three give "A, B and C",
    // with `last` before the final word.
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates)
{
    // The nearest candidate within three edits wins, and on a tie the first one found stays,
    // because the comparison is strict. The distance must also be below the candidate's length:
    // "ls" against "new" is 3 edits, which is not below 3, so nothing is suggested. Only `word` is
    // lowered; candidates are compared as they stand.
    constexpr std::size_t kMaxSlip = 3;
    const std::string* best = nullptr;
    std::size_t bestDistance = kMaxSlip + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(LowerAscii(word), candidate);
        if (distance < bestDistance && distance < candidate.size()) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return best ? "; did you mean '" + *best + "'?" : std::string();
}

TCliLine ParseLine(const std::vector<std::string>& argv)
{
    TCliLine line;
    // An empty argv makes at() throw std::out_of_range, not TUsageError.
    line.Command = argv.at(0);
    const TCommandRow* command = FindCommand(line.Command);
    Require(command != nullptr, "unknown command '" + line.Command + "'" + Suggestion(line.Command, CommandNames()));
    const std::vector<std::string> allowed = SynopsisOptions(command->Synopsis);
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& given = argv[i];
        // Any word not starting with "--", such as "-x" or "-", is positional, and so is every
        // word after "--".
        if (optionsEnded || given.rfind("--", 0) != 0) {
            line.Words.push_back(given);
            continue;
        }
        // "--" ends the options: what follows is a path, whatever it begins with.
        if (given == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value gives the value in the same word.
        const std::size_t equals = given.find('=');
        // Without '=', `equals` is npos and the whole word is the option name.
        const std::string word = given.substr(0, equals);
        const TOptionRow* option = FindOption(word);
        // An option that a row knows but this command's synopsis does not name is reported with
        // the commands that take it. Only after that is an option no row knows reported, with a
        // suggestion from this command's own options.
        Require(option == nullptr || std::find(allowed.begin(), allowed.end(), word) != allowed.end(),
                "option " + word + " is not one " + line.Command + " takes; " + CommandsTaking(word) + " take it" +
                    (allowed.empty() ? std::string() : " (" + line.Command + " takes " + JoinWords(allowed) + ")"));
        Require(option != nullptr, "option " + word + " is not known to " + line.Command + Suggestion(word, allowed));
        // Has runs before this occurrence is stored, so it sees only earlier ones.
        Require(option->Repeatable || !line.Has(word), "option " + word + " is given more than once");
        std::string value;
        if (equals != std::string::npos) {
            // "--json=1" is refused, while "--out=" gives an empty value that passes here.
            Require(option->TakesValue, word + " takes no value, but '" + given + "' gives one");
            value = given.substr(equals + 1);
        } else if (option->TakesValue) {
            Require(i + 1 < argv.size(), word + " needs a value");
            // ++i consumes the value word, so the loop does not see it as a positional argument.
            value = argv[++i];
            // Most likely the value was left out; a path that does begin so can be written ./--name.
            Require(value.rfind("--", 0) != 0, word + " needs a value, but '" + value +
                                                   "' is an option (write ./" + value + " for a file of that name)");
        }
        // Runs even for a flag, on its empty value; every flag row has a null Check.
        if (option->Check) option->Check(value);
        line.Options.emplace_back(word, value);
    }
    // The word count is checked after every option, so option errors are reported first.
    CheckWords(line, *command);
    return line;
}

std::vector<int> IndexValues(const TCliLine& line)
{
    std::vector<int> indices;
    for (const std::string& value : line.Values("--index")) indices.push_back(std::stoi(value));
    return indices;
}

int NumberValue(const TCliLine& line, std::string_view option, int otherwise)
{
    // Reads only the first occurrence of the option.
    return line.Has(option) ? std::stoi(line.Value(option)) : otherwise;
}

} // namespace pelmora

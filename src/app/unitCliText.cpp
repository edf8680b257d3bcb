// Text pelmora-cli prints: names and paths made safe for a terminal, or
// escaped for JSON.

#include "app/unitCliCommon.h"
#include "containers/unitPaths.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace pelmora {

// Turns raw names and paths into text for a terminal or for a JSON document. PrintableName reads a
// name as Latin-1 and hands it to PrintableText, which swaps each C0 control, DEL and two-byte C1
// control for a '?'. JsonPath makes UTF-8 valid first, then quotes and escapes it, and JsonString
// is its Latin-1 counterpart. PrintJsonArray writes any list through a callback, and JsonList uses
// it for a list of strings.
std::string PrintableName(const std::string& raw) { return PrintableText(Latin1ToUtf8(raw)); }

std::string PrintableText(const std::string& utf8, bool keepLineBreaks)
{
    std::string printable;
    printable.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // 0xC2 followed by a byte up to 0x9F is the two-byte form of a C1 control, U+0080 to
        // U+009F; U+0085, bytes C2 85, comes out as one '?'.
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (byte == '\n' && keepLineBreaks) {
            printable += '\n';
        } else if (byte < 0x20 || byte == 0x7F || c1) {
            printable += '?';
            // Steps over the pair's second byte, so that it is not copied on its own.
            i += c1 ? 1 : 0;
        } else {
            printable += utf8[i];
        }
    }
    return printable;
}

std::string JsonPath(const std::string& path)
{
    // A byte that is not part of a UTF-8 sequence becomes U+FFFD, so that
    // the document stays valid.
    std::string out = "\"";
    for (const char c : ValidUtf8(path)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonString(const std::string& raw) { return JsonPath(Latin1ToUtf8(raw)); }

// The separator goes only between neighbours, and a count of zero prints [].
void PrintJsonArray(std::ostream& out, std::size_t count, const std::function<void(std::size_t)>& value,
                    const char* separator)
{
    out << '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out << separator;
        value(i);
    }
    out << ']';
}

std::string JsonList(const std::vector<std::string>& texts)
{
    std::ostringstream list;
    PrintJsonArray(list, texts.size(), [&](std::size_t i) { list << JsonPath(texts[i]); });
    return list.str();
}

} // namespace pelmora

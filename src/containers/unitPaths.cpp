/*
 * String helpers for '/'-separated paths, ASCII case and extensions. Also converts between the
 * Latin-1 bytes of names and UTF-8 text, in both directions.
 */
#include "containers/unitPaths.h"

#include <QString>

namespace pelmora {

std::string FileNamePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderPart(std::string_view path)
{
    const std::string_view::size_type slash = path.rfind('/');
    // "a.txd" gives ".", "/a.txd" gives "/", and "x/y/a.txd" gives "x/y".
    return slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string ExtractExt(std::string_view path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    // A dot before the last slash belongs to a folder, so "v1.2/data" has no extension.
    if (path.find('/', dot) != std::string_view::npos) return {};
    return std::string(path.substr(dot));
}

bool IsArchivePath(std::string_view path) { return LowerAscii(ExtractExt(path)) == ".img"; }

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

std::string ChangeExt(std::string_view path, std::string_view ext)
{
    const std::string current = ExtractExt(path);
    // The old extension is cut off by its length, so "maps/city.img" becomes "maps/city.dir"; a
    // path with no extension just gets `ext` appended.
    std::string result(path.substr(0, path.size() - current.size()));
    return result.append(ext);
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9; bytes below 0x80 are copied as they are.
            utf8 += char(0xC0 | (byte >> 6));
            utf8 += char(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string ValidUtf8(std::string_view text)
{
    // Qt decodes invalid sequences as replacement characters, so the result is well-formed UTF-8.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8().toStdString();
}

std::string Utf8ToLatin1(std::string_view text)
{
    std::string latin1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Only two-byte sequences led by 0xC2 or 0xC3 (U+0080 to U+00FF) are folded back, so 0xC3
        // 0xA9 becomes 0xE9. Every other byte, including those of other UTF-8 characters, passes
        // through unchanged.
        if ((lead == 0xC2 || lead == 0xC3) && (next & 0xC0) == 0x80) {
            latin1 += char(((lead & 0x03) << 6) | (next & 0x3F));
            ++i;
        } else {
            latin1 += text[i];
        }
    }
    return latin1;
}

} // namespace pelmora

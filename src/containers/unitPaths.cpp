#include "containers/unitPaths.h"

#include <QString>

namespace pelmora {

std::string FileNamePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractExt(std::string_view path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    if (path.find('/', dot) != std::string_view::npos) return {};
    return std::string(path.substr(dot));
}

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
            utf8 += char(0xC0 | (byte >> 6));
            utf8 += char(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string ValidUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8().toStdString();
}

} // namespace pelmora

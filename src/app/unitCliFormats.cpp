#include "app/unitCliFormats.h"

namespace pelmora {
namespace {

constexpr TCliFormat kCliFormats[] = {
    {TTexFormat::DXT1, "dxt1"},          {TTexFormat::DXT3, "dxt3"},     {TTexFormat::DXT5, "dxt5"},
    {TTexFormat::Raw32, "8888"},         {TTexFormat::Raw32Opaque, "888"}, {TTexFormat::Rgb565, "565"},
    {TTexFormat::Argb1555, "1555"},      {TTexFormat::Argb4444, "4444"},
};

} // namespace

std::span<const TCliFormat> CliFormats() { return kCliFormats; }

const TFormatRow* FindFormatByCliName(const std::string& name)
{
    for (const TCliFormat& format : kCliFormats)
        if (name == format.Name) return FindFormatRow(format.Format);
    return nullptr;
}

std::string FormatCliNames()
{
    std::string names;
    for (const TCliFormat& format : kCliFormats) names += (names.empty() ? "" : ", ") + std::string(format.Name);
    const std::size_t last = names.rfind(", ");
    return last == std::string::npos ? names : names.replace(last, 2, " or ");
}

} // namespace pelmora

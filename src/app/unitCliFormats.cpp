/*
 * Maps the names typed after --format to texture formats through one fixed table. Lookups walk the
 * table and return the matching format's row from the shared format table, and the joined list of
 * names feeds the help text, so a format added to the table appears in both lookup and help.
 */
#include "app/unitCliFormats.h"

#include "app/unitCliParse.h"

#include <vector>

namespace pelmora {
namespace {

constexpr TCliFormat kCliFormats[] = {
    {TTexFormat::DXT1, "dxt1"},          {TTexFormat::DXT3, "dxt3"},     {TTexFormat::DXT5, "dxt5"},
    {TTexFormat::Palette8, "pal8"},      {TTexFormat::Palette4, "pal4"},
    {TTexFormat::Raw32, "8888"},         {TTexFormat::Raw32Opaque, "888"}, {TTexFormat::Rgb565, "565"},
    {TTexFormat::Argb1555, "1555"},      {TTexFormat::Argb4444, "4444"},
};

} // namespace

std::span<const TCliFormat> CliFormats() { return kCliFormats; }

const TFormatRow* FindFormatByCliName(const std::string& name)
{
    // Matching is exact and case-sensitive, so "DXT1" finds nothing. When a name matches, the
    // result is whatever FindFormatRow returns for that format.
    for (const TCliFormat& format : kCliFormats)
        if (name == format.Name) return FindFormatRow(format.Format);
    return nullptr;
}

std::string FormatCliNames()
{
    std::vector<std::string> names;
    for (const TCliFormat& format : kCliFormats) names.emplace_back(format.Name);
    // Joins the names with " or ", giving text such as "dxt1, dxt3, ... or 4444" for the help and
    // error messages.
    return JoinWords(names, " or ");
}

} // namespace pelmora

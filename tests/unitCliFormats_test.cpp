#include "app/unitCliFormats.h"

#include "replace/unitLevels.h"
#include "replace/unitRewrite.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Each name finds its own format's row, and every format it names can be
// written (an encoder, or a palette chosen for the picture); formats kept
// only as they are, and names in the wrong case, have none.
TEST(CliFormats, EachNameFindsAWritableFormat)
{
    for (const TCliFormat& format : CliFormats()) {
        SCOPED_TRACE(format.Name);
        const TFormatRow* row = FindFormatByCliName(format.Name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Format, format.Format);
        EXPECT_NE(FindLevelCodec(format.Format), nullptr);
    }
    for (const char* name : {"dxt2", "dxt4", "555", "DXT1", ""}) EXPECT_EQ(FindFormatByCliName(name), nullptr) << name;
    EXPECT_EQ(FormatCliNames(), "dxt1, dxt3, dxt5, pal8, pal4, 8888, 888, 565, 1555 or 4444");
}

// --format names exactly the formats the window's rewrite commands offer.
TEST(CliFormats, NameEveryConversionFormat)
{
    std::vector<TTexFormat> named;
    for (const TCliFormat& format : CliFormats()) named.push_back(format.Format);
    const std::span<const TTexFormat> converted = ConversionFormats();
    EXPECT_EQ(named, std::vector<TTexFormat>(converted.begin(), converted.end()));
}

} // namespace
} // namespace pelmora

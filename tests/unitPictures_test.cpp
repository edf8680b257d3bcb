#include "replace/unitPictures.h"

#include "containers/unitError.h"
#include "export/unitExport.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using TBytes = std::vector<std::uint8_t>;

TRgbaImage Sample()
{
    TRgbaImage image{3, 2, {}};
    for (int i = 0; i < 6; ++i) image.Pixels.insert(image.Pixels.end(), {std::uint8_t(i * 40), 7, 200, std::uint8_t(i * 50)});
    return image;
}

TBytes Header(int type, int width, int height, int bits, int descriptor)
{
    TBytes h(18, 0);
    h[2] = std::uint8_t(type);
    h[12] = std::uint8_t(width);
    h[14] = std::uint8_t(height);
    h[16] = std::uint8_t(bits);
    h[17] = std::uint8_t(descriptor);
    return h;
}

TEST(DecodeTga, ReadsWhatExportWrites)
{
    const TPicture picture = DecodeTga(BuildTga(Sample(), false), "x.tga");
    EXPECT_TRUE(picture.HasAlpha);
    EXPECT_EQ(picture.Image.Width, 3);
    EXPECT_EQ(picture.Image.Height, 2);
    EXPECT_EQ(picture.Image.Pixels, Sample().Pixels);
}

TEST(DecodeTga, BottomUpTwentyFourBitAndRunLengthForms)
{
    // 2x2, rows stored bottom-up, B G R: bottom row blue, blue; top row red, green.
    TBytes plain = Header(2, 2, 2, 24, 0);
    plain.insert(plain.end(), {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0});
    const TBytes expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const TPicture upright = DecodeTga(plain, "p.tga");
    EXPECT_FALSE(upright.HasAlpha);
    EXPECT_EQ(upright.Image.Pixels, expected);

    // The same picture packed: a run of two blue, then two literal pixels.
    TBytes packed = Header(10, 2, 2, 24, 0);
    packed.insert(packed.end(), {0x81, 255, 0, 0, 0x01, 0, 0, 255, 0, 255, 0});
    EXPECT_EQ(DecodeTga(packed, "r.tga").Image.Pixels, expected);
}

TEST(DecodeTga, RefusesOtherKindsAndDataCutShort)
{
    TBytes cut = BuildTga(Sample(), false);
    cut.resize(cut.size() - 1);
    TBytes huge = Header(10, 255, 255, 32, 0x20);
    huge[13] = 255;  // 65535 wide, from a few bytes
    const TBytes cases[] = {TBytes(10, 0), Header(1, 2, 2, 8, 0), Header(2, 2, 2, 16, 0), cut, huge};
    for (const TBytes& bytes : cases) EXPECT_THROW(DecodeTga(bytes, "bad.tga"), TPelmoraError);
}

} // namespace
} // namespace pelmora

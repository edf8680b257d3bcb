#include "imaging/unitCodecs.h"

#include "containers/unitTexFormat.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Each format that can be written gives back through its decoder what its
// encoder stored.
TEST(CodecOf, EncoderAndDecoderOfEachWritableFormatAgree)
{
    constexpr int kSide = 8;
    std::vector<std::uint8_t> rgba(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* pixel = &rgba[std::size_t(y * kSide + x) * 4];
            pixel[0] = std::uint8_t(x * 32), pixel[1] = std::uint8_t(y * 32), pixel[2] = 128;
            pixel[3] = x == y ? 0 : 255;
        }
    for (const TFormatRow& row : FormatRows()) {
        const TCodec& codec = CodecOf(row.Format);
        if (!codec.Encode) continue;
        SCOPED_TRACE(row.Label);
        std::vector<std::uint8_t> stored(std::size_t(TextureDataNeeded(row.Format, kSide, kSide)));
        ASSERT_EQ(stored.size(), std::size_t(kSide / row.UnitSide * kSide / row.UnitSide * row.UnitBytes));
        codec.Encode(rgba.data(), kSide, kSide, row.Format, stored.data());
        std::vector<std::uint8_t> decoded(rgba.size());
        codec.Decode(stored.data(), decoded.data(), kSide, kSide);
        // Block formats lose colour, 16-bit ones bits; alpha is exact where
        // the row carries it (0 and 255 survive every alpha encoding), and
        // 255 where it does not.
        const int tolerance = row.Block ? 64 : row.UnitBytes == 2 ? 18 : 0;
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            if (i % 4 == 3) {
                ASSERT_EQ(decoded[i], row.CarriesAlpha ? rgba[i] : 255) << i;
            } else if (rgba[i + 3 - i % 4] == 255 || !row.CarriesAlpha) {
                ASSERT_NEAR(decoded[i], rgba[i], tolerance) << i;
            }
        }
    }
}

// Every format with a name the header can give has a decoder; Unsupported
// and values past the table have neither function.
TEST(CodecOf, EveryFormatOfTheTableDecodesAndUnsupportedHasNoCodec)
{
    for (const TFormatRow& row : FormatRows()) {
        SCOPED_TRACE(row.Label);
        EXPECT_NE(CodecOf(row.Format).Decode, nullptr);
    }
    for (const TTexFormat format : {TTexFormat::Unsupported, TTexFormat(int(TTexFormat::Unsupported) + 1)}) {
        EXPECT_EQ(CodecOf(format).Decode, nullptr);
        EXPECT_EQ(CodecOf(format).Encode, nullptr);
    }
    EXPECT_EQ(CodecOf(TTexFormat::Palette8).Encode, nullptr);
    EXPECT_EQ(CodecOf(TTexFormat::Lum8).Encode, nullptr);
}

} // namespace
} // namespace pelmora

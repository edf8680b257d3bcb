#include "imaging/unitCodecs.h"

#include "imaging/unitImageProcess.h"

#include <iterator>

namespace pelmora {
namespace {

template <TTexFormat kFormat>
void Decode16(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeRaw16(source, dest, width, height, kFormat);
}

using F = TTexFormat;

// In TTexFormat order. DXT2 and DXT4 decode as DXT3 and DXT5 (their colour
// is shown as stored, premultiplied). Palettised and luminance data have
// no encoder: new pixels would need a palette or a grey to be chosen.
constexpr TCodec kCodecs[] = {
    {DecodeDXT1, CompressToDXT},                   // DXT1
    {DecodeDXT3, CompressToDXT},                   // DXT2
    {DecodeDXT3, CompressToDXT},                   // DXT3
    {DecodeDXT5, CompressToDXT},                   // DXT4
    {DecodeDXT5, CompressToDXT},                   // DXT5
    {DecodePalette8, nullptr},                     // Palette8
    {DecodePalette4, nullptr},                     // Palette4
    {CopyRaw32, StoreUncompressed},                // Raw32
    {CopyRaw32Opaque, StoreUncompressed},          // Raw32Opaque
    {Decode16<F::Rgb565>, StoreUncompressed},      // Rgb565
    {Decode16<F::Xrgb1555>, StoreUncompressed},    // Xrgb1555
    {Decode16<F::Argb1555>, StoreUncompressed},    // Argb1555
    {Decode16<F::Argb4444>, StoreUncompressed},    // Argb4444
    {DecodeLuminance8, nullptr},                   // Lum8
    {},                                            // Unsupported
};
static_assert(std::size(kCodecs) == std::size_t(F::Unsupported) + 1, "one codec per TTexFormat, in its order");

} // namespace

const TCodec& CodecOf(TTexFormat format)
{
    const std::size_t index = std::size_t(format);
    return index < std::size(kCodecs) ? kCodecs[index] : kCodecs[std::size_t(F::Unsupported)];
}

} // namespace pelmora

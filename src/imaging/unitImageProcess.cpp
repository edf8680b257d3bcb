// The decoders of the unblocked formats, the block decoders' entry points,
// and the bridge to the block encoder. The block codec itself lives in
// unitBlockCodec.h and its files.

#include "imaging/unitImageProcess.h"

#include "containers/unitDictionary.h"
#include "containers/unitFile.h"
#include "imaging/unitBlockCodec.h"
#include "imaging/unitCodecs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace pelmora {
namespace {

// Palette of `entries` colours, the 4-byte size, one index byte per pixel.
// Indices with no palette entry give zero pixels.
void DecodeIndexed(const std::uint8_t* source, int entries, std::uint8_t* dest, int width, int height)
{
    std::array<std::uint32_t, 256> lookup{};
    std::memcpy(lookup.data(), source, std::size_t(entries) * kPixelBytes);
    const std::uint8_t* indices = source + entries * kPixelBytes + kPaletteSizeField;
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dest + i * kPixelBytes, &lookup[indices[i]], kPixelBytes);
}

// Direct3D keeps a 32-bit pixel as one little-endian A8R8G8B8 value, so its
// bytes run B, G, R, A; the buffer wants R, G, B, A.
// Swapping within a 32-bit word lets the compiler do four pixels or more
// at a time.
template <bool kOpaque>
void SwapRedBlue(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    static_assert(std::endian::native == std::endian::little, "pixels are loaded as little-endian words");
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count * kPixelBytes; i += kPixelBytes) {
        std::uint32_t bgra;
        std::memcpy(&bgra, source + i, kPixelBytes);
        std::uint32_t rgba = (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
        if constexpr (kOpaque) rgba |= 0xFF000000u;
        std::memcpy(dest + i, &rgba, kPixelBytes);
    }
}

// A channel of `bits` bits, widened to 8 bits by repeating its bits from
// the top; 0 bits give 255 (no alpha: opaque).
constexpr std::uint8_t Widen(unsigned value, int bits)
{
    if (bits == 0) return 255;
    unsigned wide = 0;
    int have = 0;
    for (; have < 8; have += bits) wide = wide << bits | value;
    return std::uint8_t(wide >> (have - 8));
}
static_assert(Widen(0x1F, 5) == 255 && Widen(0x10, 5) == 0x84 && Widen(1, 1) == 255 && Widen(0xA, 4) == 0xAA &&
              Widen(0x20, 6) == 0x82);

unsigned ChannelMask(const TChannel16& channel) { return (1u << channel.Bits) - 1; }

void DecodePacked16(const std::uint8_t* source, std::uint8_t* dest, int width, int height,
                    const TChannel16 (&channels)[4]) noexcept
{
    // One table per channel, so that a pixel is four look-ups.
    std::array<std::array<std::uint8_t, 64>, 4> tables{};
    for (int c = 0; c < 4; ++c)
        for (unsigned v = 0; v <= ChannelMask(channels[c]); ++v) tables[c][v] = Widen(v, channels[c].Bits);
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned word = LoadU16(source + 2 * i);
        for (int c = 0; c < 4; ++c)
            dest[4 * i + c] = tables[c][(word >> channels[c].Shift) & ChannelMask(channels[c])];
    }
}

// A copy of `rgba` with R, G and B multiplied by alpha / 255, rounded.
std::vector<std::uint8_t> PremultiplyAlpha(const std::uint8_t* rgba, int width, int height)
{
    const std::size_t bytes = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * kPixelBytes;
    std::vector<std::uint8_t> result(rgba, rgba + bytes);
    for (std::size_t i = 0; i < bytes; i += kPixelBytes)
        for (std::size_t c = 0; c < 3; ++c) result[i + c] = std::uint8_t((result[i + c] * result[i + 3] + 127) / 255);
    return result;
}

// A channel of `bits` bits from 8: value * max / 255, rounded.
constexpr unsigned Narrow(unsigned value, int bits) { return (value * ((1u << bits) - 1) + 127) / 255; }
static_assert(Narrow(255, 5) == 31 && Narrow(132, 5) == 16 && Narrow(127, 1) == 0 && Narrow(128, 1) == 1);

void StorePacked16(const std::uint8_t* rgba, std::size_t count, const TChannel16 (&channels)[4], std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        unsigned word = 0;
        for (int c = 0; c < 4; ++c)
            if (channels[c].Bits) word |= Narrow(rgba[4 * i + c], channels[c].Bits) << channels[c].Shift;
        StoreU16(out + 2 * i, std::uint16_t(word));
    }
}

// The B, G, R, A bytes of 32-bit data; the alpha byte 255 for a format
// without alpha (X8R8G8B8).
void StoreBgra(const std::uint8_t* rgba, std::size_t count, bool alpha, std::uint8_t* out)
{
    for (std::size_t i = 0; i < count * kPixelBytes; i += kPixelBytes) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = alpha ? rgba[i + 3] : 255;
    }
}

} // namespace

void DecodeDXT1(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    ChosenBlockDecoders().DXT1(source, dest, width, height);
}

void DecodeDXT3(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    ChosenBlockDecoders().DXT3(source, dest, width, height);
}

void DecodeDXT5(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    ChosenBlockDecoders().DXT5(source, dest, width, height);
}

void DecodeRaw16(const std::uint8_t* source, std::uint8_t* dest, int width, int height, TTexFormat format) noexcept
{
    const TFormatRow* row = FindFormatRow(format);
    if (row && row->UnitBytes == 2) DecodePacked16(source, dest, width, height, row->Channels);
}

void StoreUncompressed(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* out)
{
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    const TFormatRow* row = FindFormatRow(format);
    const bool uncompressed = CodecOf(format).Encode == StoreUncompressed;
    if (row && uncompressed && row->UnitBytes == 4)
        return StoreBgra(rgba, count, row->CarriesAlpha, out);
    if (row && uncompressed && row->UnitBytes == 2)
        return StorePacked16(rgba, count, row->Channels, out);
    throw std::invalid_argument("StoreUncompressed writes 32-bit and 16-bit data only");
}

void DecodeLuminance8(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    for (std::size_t i = 0; i < count; ++i) {
        dest[4 * i] = dest[4 * i + 1] = dest[4 * i + 2] = source[i];
        dest[4 * i + 3] = 255;
    }
}

void CopyRaw32(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    SwapRedBlue<false>(source, dest, width, height);
}

void CopyRaw32Opaque(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    SwapRedBlue<true>(source, dest, width, height);
}

void DecodePalette8(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeIndexed(source, kPalette8Bytes / kPixelBytes, dest, width, height);
}

void DecodePalette4(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept
{
    DecodeIndexed(source, kPalette4Bytes / kPixelBytes, dest, width, height);
}

void CompressToDXT(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* output)
{
    if (format == TTexFormat::DXT2 || format == TTexFormat::DXT4) {
        // Their colour is stored premultiplied by alpha.
        const std::vector<std::uint8_t> premultiplied = PremultiplyAlpha(rgba, width, height);
        EncodeImage(premultiplied.data(), width, height, format == TTexFormat::DXT2 ? TTexFormat::DXT3 : TTexFormat::DXT5,
                    output, 0);
        return;
    }
    EncodeImage(rgba, width, height, format, output, 0);
}

} // namespace pelmora

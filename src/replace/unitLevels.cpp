/*
 * Converts between RGBA pictures and a texture's stored level bytes, and decides which levels a
 * replacement rewrites. Block formats are padded to whole units by repeating edge pixels before
 * encoding, and cropped after decoding. Palettised formats go through the palette helpers instead.
 * TLevelWriter must encode the full-size level first, since for a palettised codec that call fixes
 * the palette each later SmallerLevel reuses. EncodeTexture then walks the smaller levels, halving
 * the picture in turn down to each level's sides.
 */
#include "replace/unitLevels.h"

#include "imaging/unitCodecs.h"
#include "imaging/unitMipmaps.h"
#include "replace/unitPaletteLevels.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

// Rounds up to a multiple: side 5, unit 4 gives 8; side 8 stays 8.
int RoundUp(int side, int unit) { return (side + unit - 1) / unit * unit; }

// `image` grown to whole units by repeating its last column and row.
TRgbaImage PadToUnits(const TRgbaImage& image, int unit)
{
    TRgbaImage padded;
    padded.Width = RoundUp(image.Width, unit);
    padded.Height = RoundUp(image.Height, unit);
    // Already in whole units: the image is returned as is.
    if (padded.Width == image.Width && padded.Height == image.Height) return image;
    padded.Pixels.resize(std::size_t(padded.Width) * std::size_t(padded.Height) * 4);
    // Each padded pixel copies the nearest source pixel. For 5x3 at unit 4, columns 5 to 7 repeat
    // column 4 and row 3 repeats row 2.
    for (int y = 0; y < padded.Height; ++y)
        for (int x = 0; x < padded.Width; ++x)
            std::memcpy(&padded.Pixels[(std::size_t(y) * padded.Width + x) * 4],
                        &image.Pixels[(std::size_t(std::min(y, image.Height - 1)) * image.Width +
                                       std::size_t(std::min(x, image.Width - 1))) * 4],
                        4);
    return padded;
}

} // namespace

const TFormatRow* FindLevelCodec(TTexFormat format)
{
    const TFormatRow* row = FindFormatRow(format);
    // Writable when the format has an encoder or is palettised, since palettised levels are
    // encoded by their own helpers.
    return row && (CodecOf(format).Encode || row->PaletteEntries) ? row : nullptr;
}

std::int64_t SmallerLevelBytes(const TFormatRow& codec, int width, int height)
{
    // Palettised levels are sized on their exact sides; block formats on sides rounded up to whole
    // units.
    if (codec.PaletteEntries) return PaletteLevelBytes(width, height);
    return TextureDataNeeded(codec.Format, RoundUp(width, codec.UnitSide), RoundUp(height, codec.UnitSide));
}

TRgbaImage DecodeLevel(const TFormatRow& codec, const std::uint8_t* data, int width, int height)
{
    const int paddedWidth = RoundUp(width, codec.UnitSide), paddedHeight = RoundUp(height, codec.UnitSide);
    std::vector<std::uint8_t> padded(std::size_t(paddedWidth) * std::size_t(paddedHeight) * 4);
    // The decoder fills whole units, so it writes into a padded buffer; only the first width
    // pixels of the first height rows are copied out.
    CodecOf(codec.Format).Decode(data, padded.data(), paddedWidth, paddedHeight);
    TRgbaImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(&image.Pixels[std::size_t(y) * width * 4], &padded[std::size_t(y) * paddedWidth * 4],
                    std::size_t(width) * 4);
    return image;
}

std::vector<std::uint8_t> EncodeLevel(const TFormatRow& codec, const TRgbaImage& level)
{
    const TRgbaImage units = PadToUnits(level, codec.UnitSide);
    // Sized from the unpadded sides, which SmallerLevelBytes rounds itself, so the size matches
    // the padded image passed to the encoder.
    std::vector<std::uint8_t> bytes(std::size_t(SmallerLevelBytes(codec, level.Width, level.Height)));
    CodecOf(codec.Format).Encode(units.Pixels.data(), units.Width, units.Height, codec.Format, bytes.data());
    return bytes;
}

std::vector<std::uint8_t> TLevelWriter::FullLevel(const TRgbaImage& picture, std::size_t dataSize)
{
    if (codec_.PaletteEntries) {
        std::vector<std::uint8_t> level = EncodePaletteLevel(codec_, picture, dataSize, dither_);
        // The palette built for the full level is kept, which is why SmallerLevel must follow
        // FullLevel.
        palette_ = StoredPalette(codec_, level);
        return level;
    }
    // Zero-filled to the full DataSize, so bytes past what the encoder writes stay zero.
    std::vector<std::uint8_t> level(dataSize, 0);
    CodecOf(codec_.Format).Encode(picture.Pixels.data(), picture.Width, picture.Height, codec_.Format, level.data());
    return level;
}

std::vector<std::uint8_t> TLevelWriter::SmallerLevel(const TRgbaImage& level) const
{
    return codec_.PaletteEntries ? EncodePaletteSmallerLevel(palette_, level, dither_) : EncodeLevel(codec_, level);
}

TEncodedTexture EncodeTexture(const TFormatRow& codec, const TTextureInfo& texture, const TRgbaImage& picture,
                              bool rebuildMips, bool dither)
{
    TEncodedTexture encoded;
    TLevelWriter writer(codec, dither);
    encoded.Ranges.push_back({texture.DataOffset, writer.FullLevel(picture, std::size_t(texture.DataSize()))});

    // The last level halved; the picture itself until the first halving,
    // so that a replacement without rebuilt levels copies nothing.
    TRgbaImage halved;
    const TRgbaImage* level = &picture;
    // A palettised texture's levels share its palette, which the picture
    // has just changed: a level left as it was would show its old indices
    // in the new colours, so every level is rebuilt.
    if (codec.PaletteEntries) rebuildMips = true;
    // Smaller level i is mip level i + 1.
    for (std::size_t i = 0; i < texture.SmallerLevels.size(); ++i) {
        const TMipLevel& stored = texture.SmallerLevels[i];
        const int number = int(i) + 1;
        const int width = MipSide(texture.Width(), number), height = MipSide(texture.Height(), number);
        // A level whose stored size is not what its sides need is left untouched, not overwritten
        // with an encoding of another size.
        if (!rebuildMips || stored.Size != SmallerLevelBytes(codec, width, height)) {
            ++encoded.Levels.Left;
            continue;
        }
        // Levels are halved in turn, so a level that is left still feeds the next.
        while (level->Width != width || level->Height != height) {
            halved = HalveImage(*level);
            level = &halved;
        }
        // Ranges follow the stored levels' order, after the full-size level.
        encoded.Ranges.push_back({stored.Offset, writer.SmallerLevel(*level)});
        ++encoded.Levels.Rebuilt;
    }
    return encoded;
}

} // namespace pelmora

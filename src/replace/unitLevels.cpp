#include "replace/unitLevels.h"

#include "imaging/unitMipmaps.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

constexpr int kBlockSide = 4;

int RoundUpToBlocks(int side) { return (side + kBlockSide - 1) / kBlockSide * kBlockSide; }

// `image` grown to whole blocks by repeating its last column and row.
TRgbaImage PadToBlocks(const TRgbaImage& image)
{
    TRgbaImage padded;
    padded.Width = RoundUpToBlocks(image.Width);
    padded.Height = RoundUpToBlocks(image.Height);
    padded.Pixels.resize(std::size_t(padded.Width) * std::size_t(padded.Height) * 4);
    for (int y = 0; y < padded.Height; ++y)
        for (int x = 0; x < padded.Width; ++x)
            std::memcpy(&padded.Pixels[(std::size_t(y) * padded.Width + x) * 4],
                        &image.Pixels[(std::size_t(std::min(y, image.Height - 1)) * image.Width +
                                       std::size_t(std::min(x, image.Width - 1))) * 4],
                        4);
    return padded;
}

template <TTexFormat Format>
std::int64_t BlockLevelBytes(int width, int height)
{
    return TextureDataNeeded(Format, RoundUpToBlocks(width), RoundUpToBlocks(height));
}

template <TTexFormat Format>
void EncodeBlocks(const TRgbaImage& image, std::uint8_t* out)
{
    if (image.Width % kBlockSide == 0 && image.Height % kBlockSide == 0) {
        CompressToDXT(image.Pixels.data(), image.Width, image.Height, Format, out);
        return;
    }
    const TRgbaImage padded = PadToBlocks(image);
    CompressToDXT(padded.Pixels.data(), padded.Width, padded.Height, Format, out);
}

template <void (*DecodeWhole)(const std::uint8_t*, std::uint8_t*, int, int) noexcept>
void DecodeBlocks(const std::uint8_t* data, int width, int height, TRgbaImage& image)
{
    const int paddedWidth = RoundUpToBlocks(width), paddedHeight = RoundUpToBlocks(height);
    std::vector<std::uint8_t> padded(std::size_t(paddedWidth) * std::size_t(paddedHeight) * 4);
    DecodeWhole(data, padded.data(), paddedWidth, paddedHeight);
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(&image.Pixels[std::size_t(y) * width * 4], &padded[std::size_t(y) * paddedWidth * 4],
                    std::size_t(width) * 4);
}

const TLevelCodec kCodecs[] = {
    {TTexFormat::DXT1, BlockLevelBytes<TTexFormat::DXT1>, EncodeBlocks<TTexFormat::DXT1>, DecodeBlocks<DecodeDXT1>},
    {TTexFormat::DXT3, BlockLevelBytes<TTexFormat::DXT3>, EncodeBlocks<TTexFormat::DXT3>, DecodeBlocks<DecodeDXT3>},
};

// The full-size level's DataSize bytes: every pixel when they fit, else
// the whole blocks only (what a data region sized for them holds).
std::vector<std::uint8_t> EncodeFullLevel(const TLevelCodec& codec, const TTextureInfo& texture,
                                          const TRgbaImage& picture)
{
    std::vector<std::uint8_t> bytes(std::size_t(texture.DataSize()), 0);
    if (std::int64_t(bytes.size()) >= codec.LevelBytes(picture.Width, picture.Height)) {
        codec.Encode(picture, bytes.data());
        return bytes;
    }
    TRgbaImage whole;
    whole.Width = picture.Width / kBlockSide * kBlockSide;
    whole.Height = picture.Height / kBlockSide * kBlockSide;
    if (whole.Width == 0 || whole.Height == 0) return bytes;
    whole.Pixels.resize(std::size_t(whole.Width) * std::size_t(whole.Height) * 4);
    for (int y = 0; y < whole.Height; ++y)
        std::memcpy(&whole.Pixels[std::size_t(y) * whole.Width * 4], &picture.Pixels[std::size_t(y) * picture.Width * 4],
                    std::size_t(whole.Width) * 4);
    codec.Encode(whole, bytes.data());
    return bytes;
}

} // namespace

const TLevelCodec* FindLevelCodec(TTexFormat format)
{
    for (const TLevelCodec& codec : kCodecs)
        if (codec.Format == format) return &codec;
    return nullptr;
}

TEncodedTexture EncodeTexture(const TLevelCodec& codec, const TTextureInfo& texture, const TRgbaImage& picture,
                              bool rebuildMips)
{
    TEncodedTexture encoded;
    encoded.Ranges.push_back({texture.DataOffset, EncodeFullLevel(codec, texture, picture)});
    TRgbaImage level = picture;
    for (std::size_t i = 0; i < texture.SmallerLevels.size(); ++i) {
        const TMipLevel& stored = texture.SmallerLevels[i];
        if (rebuildMips) level = HalveImage(level);
        const int number = int(i) + 1;
        const bool fits =
            stored.Size == codec.LevelBytes(MipSide(texture.Width(), number), MipSide(texture.Height(), number));
        if (!rebuildMips || !fits) {
            ++encoded.LevelsLeft;
            continue;
        }
        std::vector<std::uint8_t> bytes(std::size_t(stored.Size));
        codec.Encode(level, bytes.data());
        encoded.Ranges.push_back({stored.Offset, std::move(bytes)});
        ++encoded.LevelsRebuilt;
    }
    return encoded;
}

} // namespace pelmora

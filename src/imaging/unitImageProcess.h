#pragma once
// Pixel decoding, the preview picture and the block encoder.
//
// The RGBA buffer: width x height pixels of 4 bytes R, G, B, A, rows top to
// bottom, no padding. Decoders take stored bytes and a destination and touch
// nothing else; they trust sizes that the caller has checked with
// TextureDataNeeded().

#include "containers/unitFile.h"
#include "containers/unitTexFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QImage;

namespace pelmora {

struct TDictionary;
struct TTextureInfo;

// A decoded texture.
struct TRgbaImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // Width * Height * 4 bytes, zero where nothing was decoded
};

// Bytes of stored data a width x height texture of `format` needs for its
// full-size level. Block formats count whole 4x4 blocks only (each side
// rounded down); palettised data is palette + 4-byte size + one index byte
// per pixel; uncompressed data is its bytes per pixel (4, 2 or 1) times
// the pixels. 0 for Unsupported.
std::int64_t TextureDataNeeded(TTexFormat format, int width, int height);

// Each needs TextureDataNeeded() source bytes and width * height * 4
// destination bytes. The block decoders take whole 4x4 blocks in row-major
// order and use AVX2 where the processor has it.
void DecodeDXT1(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
void DecodeDXT3(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// DXT5 (and DXT4): interpolated alpha, colour by the four-colour rule.
void DecodeDXT5(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// 32-bit data as Direct3D stores A8R8G8B8: bytes B, G, R, A per pixel.
void CopyRaw32(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// X8R8G8B8: bytes B, G, R and an unused fourth byte; every pixel is opaque.
void CopyRaw32Opaque(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// 16-bit little-endian words of `format` (Rgb565, Xrgb1555, Argb1555 or
// Argb4444), each channel widened to 8 bits by repeating its bits (5 bits
// abcde give abcdeabc); kinds without alpha are opaque.
void DecodeRaw16(const std::uint8_t* source, std::uint8_t* dest, int width, int height, TTexFormat format) noexcept;
// One luminance byte a pixel: R = G = B = the byte, A = 255.
void DecodeLuminance8(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// The reverse of CopyRaw32, CopyRaw32Opaque and DecodeRaw16 for `format`:
// the pixels of `rgba` as 32-bit B, G, R, A (X8R8G8B8: alpha byte 255) or
// as 16-bit words, each channel rounded to the kind's bits. Writes
// TextureDataNeeded(format, width, height) bytes to `out`. Throws
// std::invalid_argument for other formats.
void StoreUncompressed(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* out);
// Palette of 256 entries (1024 bytes), 4-byte size, index bytes.
void DecodePalette8(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
// Palette of 32 entries (128 bytes), 4-byte size, index bytes. Indices 32
// and above have no entry and give zero pixels.
void DecodePalette4(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;

// Decodes `data` (the texture's data region) into `image`, whatever its
// format, reusing the memory `image` already has. DXT2 and DXT4 are shown as stored, colour premultiplied by
// alpha. Returns false, leaving `image` empty, for a format without a
// decoder. Throws TPelmoraError naming `fileName` when `data` is shorter
// than the header's sizes need.
bool DecodeTexture(const TTextureInfo& texture, const std::vector<std::uint8_t>& data,
                   const std::string& fileName, TRgbaImage& image);

// Reads texture `index` of `dict` from its file and decodes it. Returns
// false, reading nothing, for a format outside dict.Formats. Index -1
// returns true and touches nothing. Throws TPelmoraError on read faults.
bool GetTexture(const TDictionary& dict, int index, TRgbaImage& image);

// What a run of GetTexture calls keeps from one texture to the next: the
// dictionary's file, opened at the first read, and the data buffer.
struct TTextureReads {
    std::optional<TFileReader> File;
    std::vector<std::uint8_t> Data;
};
// As GetTexture, through `reads`.
bool GetTexture(const TDictionary& dict, int index, TRgbaImage& image, TTextureReads& reads);

// The texture as a 24-bit picture (QImage::Format_RGB888): its colour, or
// its alpha as grey. Throws std::invalid_argument when `image.Pixels` is
// smaller than its sides say.
QImage RgbaToBitmap(const TRgbaImage& image, bool alphaOnly);
// The same into `bitmap`, whose memory is reused when it already has the
// texture's sides and that format.
void RgbaToBitmap(const TRgbaImage& image, bool alphaOnly, QImage& bitmap);

// Compresses the whole 4x4 blocks of `rgba` (width x height, the RGBA
// buffer layout) into `output`, in the block layouts the decoders read:
// (width / 4) * (height / 4) blocks of 8 (DXT1) or 16 (DXT2 to DXT5) bytes
// in row-major order. DXT1 gives pixels whose alpha is below 128 the
// transparent index, DXT3 alpha is rounded to the nearest of 16 levels,
// DXT5 alpha takes the better of the eight-value and six-value modes per
// block. DXT2 and DXT4 are DXT3 and DXT5 blocks of the colour
// premultiplied by alpha. Runs on all cores; the bytes do not depend on how
// many there are. `output` must hold TextureDataNeeded(format, width,
// height) bytes. Throws std::invalid_argument for a format that is not a
// block format.
void CompressToDXT(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* output);

} // namespace pelmora

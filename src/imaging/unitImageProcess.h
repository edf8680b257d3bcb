#pragma once
// The pixel decoders of each format and the encoders that write them back:
// the functions the codec registry (imaging/unitCodecs.h) chooses from.
//
// The RGBA buffer: width x height pixels of 4 bytes R, G, B, A, rows top to
// bottom, no padding (imaging/unitRgbaImage.h). Decoders take stored bytes
// and a destination and touch nothing else; they trust sizes that the
// caller has checked with TextureDataNeeded().

#include "containers/unitTexFormat.h"

#include <cstdint>

namespace pelmora {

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

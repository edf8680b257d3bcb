#pragma once
// The block codec behind unitImageProcess: per-block helpers, the whole-image
// decoders of each decode path, and the block encoder. Private to imaging/
// (and its tests and benchmarks); everything else goes through
// unitImageProcess.h.
//
// Block layouts as published for the S3TC formats: the OpenGL extension
// EXT_texture_compression_s3tc and Microsoft's "Compressed Texture Resources"
// (Direct3D 9). A colour block is two little-endian RGB565 end points c0, c1
// and four index bytes, one per pixel row, lowest two bits for the leftmost
// pixel. A DXT3 block puts four little-endian 16-bit alpha rows (4 bits a
// pixel, lowest nibble leftmost) before a colour block that always uses the
// four-colour rule. A DXT5 block puts an interpolated alpha block before
// such a colour block: two 8-bit end points a0, a1, then 48 bits (bytes
// 2..7, little-endian) of 3-bit indices, pixel i of the 16 in row-major
// order at bits 3i..3i+2.

#include "containers/unitTexFormat.h"
#include "imaging/unitRgbaImage.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELMORA_AVX2_PATH 1
#endif

namespace pelmora {

constexpr int kBlockSide = 4;
constexpr int kDxt1BlockBytes = 8;
constexpr int kDxt3BlockBytes = 16;
constexpr int kDxt5BlockBytes = 16;
constexpr int kAlphaBlockBytes = 8;

struct TColor {
    std::uint8_t R = 0, G = 0, B = 0, A = 0;
    bool operator==(const TColor&) const = default;
};

// ---- Per-block helpers ---------------------------------------------------
//
// Channel expansion and interpolation are integer divisions that drop the
// remainder (the references round); every decode path gives these bytes.

// R = r * 255 / 31, G = g * 255 / 63, B = b * 255 / 31, A = 255.
TColor DecodeColor565(std::uint16_t value);
// c0, c1 from the block's two end point words; then thirds (four-colour
// rule: c0 > c1 as raw words, or `fourColourOnly`), else the average and
// the transparent colour R 255, G 0, B 255, A 0.
std::array<TColor, 4> BuildBlockColors(const std::uint8_t* block, bool fourColourOnly);
// The 4x4 pixels at `dest` (an image `width` pixels wide) from the block's
// index bytes.
void WriteColorBlock(std::uint8_t* dest, const std::uint8_t* block, int width, const std::array<TColor, 4>& colors);
// The alpha of the 4x4 pixels at `dest` from four 16-bit rows of nibbles:
// A = nibble * 17.
void ApplyExplicitAlpha(std::uint8_t* dest, const std::uint8_t* alphaWords, int width);
// The eight alpha values of a DXT5 alpha block, by index:
//   0: a0, 1: a1;
//   a0 > a1:  i = 2..7: ((8 - i) * a0 + (i - 1) * a1) / 7
//   a0 <= a1: i = 2..5: ((6 - i) * a0 + (i - 1) * a1) / 5; 6: 0; 7: 255
std::array<std::uint8_t, 8> BuildAlphaPalette(const std::uint8_t* alphaBlock);
// The alpha of the 4x4 pixels at `dest` from a DXT5 alpha block.
void ApplyInterpolatedAlpha(std::uint8_t* dest, const std::uint8_t* alphaBlock, int width);

// One whole block to the 4x4 pixels at `topLeft`.
void DecodeDxt1Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept;
void DecodeDxt3Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept;
void DecodeDxt5Block(const std::uint8_t* block, std::uint8_t* topLeft, int width) noexcept;

// ---- Decode paths --------------------------------------------------------

// Whole blocks of a width x height image, row-major; pixels outside them
// are not written.
using TImageDecoder = void (*)(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;

struct TBlockDecoders {
    TImageDecoder DXT1 = nullptr;
    TImageDecoder DXT3 = nullptr;
    TImageDecoder DXT5 = nullptr;
};

// The codec's code paths. Decoding, Scalar: one block at a time through the
// helpers; Avx2: two blocks at a time, the helpers for an odd last block of
// a row. Encoding: the same code built for the baseline processor or for
// AVX2, with the same bytes out.
enum class TCodecPath { Scalar, Avx2 };

// Whether this build and this processor can run `path`.
bool CodecPathSupported(TCodecPath path);
// Avx2 where supported, else Scalar.
TCodecPath BestCodecPath();
// The decoders of a supported `path`.
TBlockDecoders BlockDecoders(TCodecPath path);
// The decoders of BestCodecPath(), chosen on the first call.
const TBlockDecoders& ChosenBlockDecoders();

#ifdef PELMORA_AVX2_PATH
bool ProcessorHasAvx2();
void DecodeDxt1Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
void DecodeDxt3Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
void DecodeDxt5Avx2(const std::uint8_t* source, std::uint8_t* dest, int width, int height) noexcept;
#endif

// ---- Standard decode -----------------------------------------------------
//
// How graphics hardware shows a block: 565 widened by bit replication
// ((v << 3) | (v >> 2), (v << 2) | (v >> 4)), thirds and halves rounded:
// (2 * c0 + c1 + 1) / 3, (c0 + c1 + 1) / 2. The encoder minimises the error
// of this decode; the quality benchmark measures with it.

constexpr int Expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int Expand6(int v) { return (v << 2) | (v >> 4); }
// The interpolated values of one channel: two thirds of x and one of y,
// and halfway.
constexpr int Third(int x, int y) { return (2 * x + y + 1) / 3; }
constexpr int Half(int x, int y) { return (x + y + 1) / 2; }

std::array<TColor, 4> StandardBlockColors(std::uint16_t word0, std::uint16_t word1, bool fourColourOnly);
// DXT5 alpha as hardware shows it: BuildAlphaPalette's values rounded,
// ((8 - i) * a0 + (i - 1) * a1 + 3) / 7 and ((6 - i) * a0 + (i - 1) * a1 + 2) / 5.
constexpr std::array<std::uint8_t, 8> StandardAlphaPalette(std::uint8_t a0, std::uint8_t a1)
{
    std::array<std::uint8_t, 8> alphas{a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        for (unsigned i = 2; i < 8; ++i) alphas[i] = std::uint8_t(((8 - i) * a0 + (i - 1) * a1 + 3) / 7);
    } else {
        for (unsigned i = 2; i < 6; ++i) alphas[i] = std::uint8_t(((6 - i) * a0 + (i - 1) * a1 + 2) / 5);
    }
    return alphas;
}
// The alpha of the 4x4 pixels at `dest` from a DXT5 alpha block, by
// StandardAlphaPalette.
void ApplyStandardAlpha(std::uint8_t* dest, const std::uint8_t* alphaBlock, int width);
// A DXT1, DXT3 or DXT5 image as the standard rules show it, whole blocks only.
void DecodeStandard(TTexFormat format, const std::uint8_t* source, std::uint8_t* dest, int width, int height);

// ---- Block encoding ------------------------------------------------------
//
// DXT1 colour blocks may use the three-colour rule and give pixels whose
// alpha is below 128 the transparent index; the colour half of DXT3 and
// DXT5 always uses the four-colour rule. DXT3 alpha is each alpha rounded
// to the nearest of 16 levels; DXT5 alpha takes, of the eight-value and
// the six-value mode, the one with the smaller squared error under
// StandardAlphaPalette.

// Whole 4x4 blocks of a DXT1, DXT3 or DXT5 image in row-major order, the block
// rows spread over `threads` threads (0: one per core). The bytes do not
// depend on the number of threads or the path. Throws std::invalid_argument
// for other formats.
void EncodeImage(const std::uint8_t* rgba, int width, int height, TTexFormat format, std::uint8_t* output,
                 int threads = 0, TCodecPath path = BestCodecPath());

// Block rows [firstRow, endRow) of an image `width` pixels wide (whole
// blocks), each block at its place in `output`, the whole image's blocks.
using TEncodeRows = void (*)(const std::uint8_t* rgba, int width, int firstRow, int endRow, std::uint8_t* output);

struct TBlockEncoders {
    TEncodeRows DXT1 = nullptr;
    TEncodeRows DXT3 = nullptr;
    TEncodeRows DXT5 = nullptr;
};

// The per-block encoder, unitBlockEncodeKernel.cpp, built once for each code
// path with the same bytes out.
namespace scalar {
TBlockEncoders KernelEncoders();
}
#ifdef PELMORA_AVX2_PATH
namespace avx2 {
TBlockEncoders KernelEncoders();
}
#endif

} // namespace pelmora

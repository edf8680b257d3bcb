#pragma once
// How palettised textures store their levels. The full-size level's data
// region is the palette (R, G, B, A a entry: 256 entries, or 32 for a
// 4-bit palette, of which 16 are used and the rest zero, as real files
// have it), a 4-byte size of the index data, then one index byte per
// pixel. Each smaller level is its index bytes alone, rows padded to 4
// bytes (a 2x2 level takes 8 bytes, 1x1 takes 4), mapped to the full-size
// level's palette.

#include "imaging/unitQuantise.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pelmora {

struct TFormatRow;

// The colours a palettised format's palette is filled with: 256, or 16 of
// a 32-entry palette (one index a pixel, but a 4-bit palette in the game).
int PaletteColours(const TFormatRow& row);

// Bytes of a smaller palettised level of width x height: rows padded to 4.
std::int64_t PaletteLevelBytes(int width, int height);

// `picture` quantised (QuantiseImage, dithered when asked) into a
// full-size level of palettised `row`: its palette, a size field of
// `dataSize` less the palette and the field, the indices, then zeros up to
// `dataSize` bytes (at least TextureDataNeeded of the picture's sides).
std::vector<std::uint8_t> EncodePaletteLevel(const TFormatRow& row, const TRgbaImage& picture, std::size_t dataSize,
                                             bool dither);

// The palette at the start of a full-size level of `row` (the colours
// PaletteColours fills).
std::vector<TPaletteEntry> StoredPalette(const TFormatRow& row, std::span<const std::uint8_t> level);

// A smaller level mapped to `palette` (MapToPalette): PaletteLevelBytes of
// its sides, padding bytes index 0.
std::vector<std::uint8_t> EncodePaletteSmallerLevel(std::span<const TPaletteEntry> palette, const TRgbaImage& level,
                                                    bool dither);

} // namespace pelmora

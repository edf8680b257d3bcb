/*
 * Builds the data regions of palettised texture levels. EncodePaletteLevel quantises the picture
 * to the row's colour count and writes the palette, the 4-byte size field and the indices.
 * StoredPalette reads that palette back from a full-size level, so each smaller level can be
 * mapped to the same colours by EncodePaletteSmallerLevel.
 */
#include "replace/unitPaletteLevels.h"

#include "containers/unitFile.h"
#include "containers/unitTexFormat.h"

#include <algorithm>
#include <cstring>

namespace pelmora {
namespace {

constexpr int kEntryBytes = 4;
constexpr int kSizeField = 4;
constexpr int kRowAlign = 4;
// A 4-bit palette is stored with 32 entries; the game reads 16.
constexpr int kFourBitColours = 16;

std::size_t PaletteBytes(const TFormatRow& row) { return std::size_t(row.PaletteEntries) * kEntryBytes; }

} // namespace

// A 32-entry row gets 16 colours; the other 16 entries stay zero from the level's zero fill.
int PaletteColours(const TFormatRow& row) { return row.PaletteEntries == 32 ? kFourBitColours : row.PaletteEntries; }

std::int64_t PaletteLevelBytes(int width, int height)
{
    // Each row rounds up to a multiple of 4: a 3x2 level takes 4 * 2 = 8 bytes.
    return std::int64_t((width + kRowAlign - 1) / kRowAlign * kRowAlign) * height;
}

std::vector<std::uint8_t> EncodePaletteLevel(const TFormatRow& row, const TRgbaImage& picture, std::size_t dataSize,
                                             bool dither)
{
    const TQuantised quantised = QuantiseImage(picture, PaletteColours(row), dither);
    // dataSize must cover the palette, the size field and every index, or the copies below run
    // past the buffer.
    std::vector<std::uint8_t> level(dataSize, 0);
    for (std::size_t i = 0; i < quantised.Palette.size(); ++i)
        std::memcpy(&level[i * kEntryBytes], quantised.Palette[i].data(), kEntryBytes);
    const std::size_t palette = PaletteBytes(row);
    // With 256 entries the palette takes 1024 bytes, so a 64x64 level of 1024 + 4 + 4096 bytes
    // records 4096.
    StoreU32(&level[palette], std::uint32_t(dataSize - palette - kSizeField));
    std::copy(quantised.Indices.begin(), quantised.Indices.end(), level.begin() + std::ptrdiff_t(palette + kSizeField));
    return level;
}

std::vector<TPaletteEntry> StoredPalette(const TFormatRow& row, std::span<const std::uint8_t> level)
{
    std::vector<TPaletteEntry> palette(std::size_t(PaletteColours(row)));
    for (std::size_t i = 0; i < palette.size(); ++i) std::memcpy(palette[i].data(), &level[i * kEntryBytes], kEntryBytes);
    return palette;
}

std::vector<std::uint8_t> EncodePaletteSmallerLevel(std::span<const TPaletteEntry> palette, const TRgbaImage& level,
                                                    bool dither)
{
    const std::vector<std::uint8_t> indices = MapToPalette(level, palette, dither);
    std::vector<std::uint8_t> bytes(std::size_t(PaletteLevelBytes(level.Width, level.Height)), 0);
    // The max avoids dividing by zero for a level of height 0, which copies no rows.
    const std::size_t stride = bytes.size() / std::size_t(std::max(level.Height, 1));
    for (int y = 0; y < level.Height; ++y)
        std::copy_n(indices.begin() + std::ptrdiff_t(y) * level.Width, level.Width,
                    bytes.begin() + std::ptrdiff_t(std::size_t(y) * stride));
    return bytes;
}

} // namespace pelmora

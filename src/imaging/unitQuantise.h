#pragma once
// Reducing a picture to a palette of at most 256 colours and one index a
// pixel, for palettised textures.
//
// The palette is chosen in R, G, B, A space with the squared error as its
// measure, the error a PSNR of colour and of alpha counts: a variance-
// minimising cut of the picture's distinct colours (each cut of a box
// along one channel at the value that lowers the total squared error
// most, the box that gains most cut first), then k-means passes that move
// each entry to the mean of the colours nearest it. Pixels are mapped to
// their nearest entry, or with error diffusion (Floyd-Steinberg) when
// asked. Pixel logic only: no files, no Qt.

#include "imaging/unitRgbaImage.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pelmora {

// A palette entry as palettised textures store it: R, G, B, A.
using TPaletteEntry = std::array<std::uint8_t, 4>;

// A picture as a palette and an index per pixel.
struct TQuantised {
    std::vector<TPaletteEntry> Palette; // at most the colours asked for; fewer for a picture with fewer
    std::vector<std::uint8_t> Indices;  // one per pixel, rows top to bottom, each below Palette.size()
};

// The palette of at most `colours` (1 to 256) entries that `image` (the
// RGBA buffer layout) is best shown with, and its pixels mapped to it. A
// picture of at most `colours` distinct RGBA values keeps each exactly.
// With `dither` the pixels are mapped by Floyd-Steinberg error diffusion
// (serpentine rows), in colour and alpha. Throws std::invalid_argument for
// `colours` outside 1 to 256.
TQuantised QuantiseImage(const TRgbaImage& image, int colours, bool dither);

// `image` mapped to `palette` (1 to 256 entries, e.g. the palette a
// texture's full-size level chose, for its smaller levels): each pixel its
// nearest entry, or with `dither` by error diffusion as QuantiseImage
// does. Throws std::invalid_argument for an empty or longer palette.
std::vector<std::uint8_t> MapToPalette(const TRgbaImage& image, std::span<const TPaletteEntry> palette, bool dither);

} // namespace pelmora

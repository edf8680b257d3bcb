/*
 * Box-filters an RGBA image down to the next mip level, with alpha averaged plainly and colour
 * averaged weighted by alpha.
 */
#include "imaging/unitMipmaps.h"

#include <algorithm>

namespace pelmora {

// The shift rounds down, so a side of 5 at level 1 gives 2; the max keeps a side of 1 from
// reaching 0.
int MipSide(int side, int level) { return std::max(1, side >> level); }

TRgbaImage HalveImage(const TRgbaImage& image)
{
    TRgbaImage half;
    half.Width = MipSide(image.Width, 1);
    half.Height = MipSide(image.Height, 1);
    half.Pixels.assign(std::size_t(half.Width) * std::size_t(half.Height) * 4, 0);
    // A side of 1 is not halved: its one row or column is used twice over.
    const int stepX = image.Width > 1 ? 1 : 0;
    const int stepY = image.Height > 1 ? 1 : 0;
    std::uint8_t* dest = half.Pixels.data();
    for (int y = 0; y < half.Height; ++y) {
        for (int x = 0; x < half.Width; ++x, dest += 4) {
            // The source square starts at 2x, 2y along sides that are halved, so the last row or
            // column of an odd side is never read.
            const int sx = x * (1 + stepX), sy = y * (1 + stepY);
            const std::uint8_t* corners[4] = {
                &image.Pixels[(std::size_t(sy) * image.Width + sx) * 4],
                &image.Pixels[(std::size_t(sy) * image.Width + sx + stepX) * 4],
                &image.Pixels[(std::size_t(sy + stepY) * image.Width + sx) * 4],
                &image.Pixels[(std::size_t(sy + stepY) * image.Width + sx + stepX) * 4],
            };
            unsigned alpha = 0, weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
            for (const std::uint8_t* p : corners) {
                alpha += p[3];
                for (int c = 0; c < 3; ++c) {
                    weighted[c] += unsigned(p[c]) * p[3];
                    plain[c] += p[c];
                }
            }
            for (int c = 0; c < 3; ++c)
                dest[c] = std::uint8_t(alpha > 0 ? (weighted[c] + alpha / 2) / alpha : (plain[c] + 2) / 4);
            dest[3] = std::uint8_t((alpha + 2) / 4);
        }
    }
    return half;
}

} // namespace pelmora

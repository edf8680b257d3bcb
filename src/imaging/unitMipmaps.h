#pragma once
// Building smaller mip levels from a picture.

#include "imaging/unitRgbaImage.h"

namespace pelmora {

// Sides of mip level `level` of a width x height texture: each halved
// `level` times (rounding down), never below 1.
int MipSide(int side, int level);

// The next smaller level of `image`: MipSide(w, 1) x MipSide(h, 1), each
// pixel the box average of the 2x2 pixels it covers (2x1 or 1x2 where a
// side is already 1; an odd side's last row or column is dropped). Alpha is
// averaged; colour is averaged weighted by alpha, so fully transparent
// pixels lend no colour to their visible neighbours (a cut-out keeps clean
// edges), and a block of only transparent pixels takes their plain average.
TRgbaImage HalveImage(const TRgbaImage& image);

} // namespace pelmora

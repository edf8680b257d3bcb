/*
 * Decodes one texture into the kept RGBA buffer, then builds the picture from it; the picture is
 * left untouched when decoding fails.
 */
#include "imaging/unitPreview.h"

#include "imaging/unitBitmap.h"
#include "imaging/unitTextureReads.h"

namespace pelmora {

bool TPreview::Show(const TDictionary& dict, int index, TFormatSet formats, bool alphaOnly)
{
    if (!GetTexture(dict, index, formats, Pixels_)) return false;
    RgbaToBitmap(Pixels_, alphaOnly, Picture_);
    return true;
}

} // namespace pelmora

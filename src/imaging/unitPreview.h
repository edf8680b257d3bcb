#pragma once
// What the window shows of one texture at a time.

#include "containers/unitTexFormat.h"
#include "imaging/unitRgbaImage.h"

#include <QImage>

namespace pelmora {

struct TDictionary;

// The preview's buffers are kept from one texture to the next, so that
// showing another large texture takes no fresh memory, which the system
// hands out a page at a time.
class TPreview {
public:
    // Decodes texture `index` and makes its picture: its colour, or its
    // alpha as grey. False when GetTexture is (its format is outside
    // `formats`, or it has no decoder).
    bool Show(const TDictionary& dict, int index, TFormatSet formats, bool alphaOnly);
    const QImage& Picture() const { return Picture_; }
    // The decoded RGBA buffer the picture was made from.
    const TRgbaImage& Pixels() const { return Pixels_; }

private:
    TRgbaImage Pixels_;
    QImage Picture_;
};

} // namespace pelmora

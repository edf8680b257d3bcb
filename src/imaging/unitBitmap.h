#pragma once
// The RGBA buffer as a QImage, for the view and the writers that go
// through Qt.

#include "imaging/unitRgbaImage.h"

class QImage;

namespace pelmora {

// The texture as a 24-bit picture (QImage::Format_RGB888): its colour, or
// its alpha as grey. Throws std::invalid_argument when `image.Pixels` is
// smaller than its sides say.
QImage RgbaToBitmap(const TRgbaImage& image, bool alphaOnly);
// The same into `bitmap`, whose memory is reused when it already has the
// texture's sides and that format.
void RgbaToBitmap(const TRgbaImage& image, bool alphaOnly, QImage& bitmap);

} // namespace pelmora

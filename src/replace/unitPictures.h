#pragma once
// Reading the pictures a user edited: PNG and BMP through QImage, TGA (the
// kind pelmora writes, and what paint programs save) by our own reader.

#include "imaging/unitImageProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

struct TPicture {
    TRgbaImage Image;       // RGBA buffer layout
    bool HasAlpha = false;  // the file has an alpha channel of its own
};

// True for the lower-cased extension (".png") of a picture LoadPicture
// reads: ".tga", and each format Qt's image plugins read (BMP, PNG, JPEG
// and whatever else is installed).
[[nodiscard]] bool IsPictureExtension(const std::string& extension);

// Reads the picture at `path`: by lower-cased extension ".tga" with
// DecodeTga, anything else through QImage. Throws TPelmoraError naming the
// file when it cannot be read as a picture.
TPicture LoadPicture(const std::string& path);

// A TGA file's bytes as a picture: true colour (image type 2) or its
// run-length form (10), 24 or 32 bits a pixel, rows stored bottom-up or
// top-down (descriptor bit 5), the ID field skipped. 32 bits give the
// picture an alpha channel. Throws TPelmoraError naming `path` for any
// other kind or for data cut short.
TPicture DecodeTga(const std::vector<std::uint8_t>& bytes, const std::string& path);

// The brightness of each pixel of `image`, (R + G + B) div 3, as alpha
// into `rgba` (same size, RGBA buffer layout); colour is kept.
void BrightnessToAlpha(const TRgbaImage& image, TRgbaImage& rgba);

} // namespace pelmora

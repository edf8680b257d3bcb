#pragma once
// Reading the pictures a user edited: PNG and BMP through QImage, TGA (the
// kind pelmora writes, and what paint programs save) by our own reader.

#include "imaging/unitRgbaImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The largest side a picture may have where its size is free (--resize).
constexpr int kMaxPictureSide = 8192;
// The most a picture's pixels may take, 4 bytes each: the image library's
// allocation limit for one picture, which a picture of kMaxPictureSide
// sides just fits.
constexpr std::int64_t kMaxPictureBytes = std::int64_t(kMaxPictureSide) * kMaxPictureSide * 4;

struct TPictureSize {
    int Width = 0;
    int Height = 0;

    bool operator==(const TPictureSize&) const = default;
};

// What a picture may be, checked from its header before its pixels are
// decoded.
struct TPictureBounds {
    TPictureSize Exact;  // the size it must have; 0 x 0 for any
    int MaxSide = 0;     // its sides at most this; 0 for no bound but kMaxPictureBytes
};

struct TPicture {
    TRgbaImage Image;       // RGBA buffer layout
    bool HasAlpha = false;  // the file has an alpha channel of its own
};

// True for the lower-cased extension (".png") of a picture LoadPicture
// reads: ".tga", and each format Qt's image plugins read (BMP, PNG, JPEG
// and whatever else is installed).
[[nodiscard]] bool IsPictureExtension(const std::string& extension);

// The size of the picture at `path` as its header gives it, without
// decoding anything: by lower-cased extension ".tga" our own header
// reader, anything else through QImageReader. Throws TPelmoraError naming
// the file when it cannot be read as a picture, or when its pixels would
// take more than kMaxPictureBytes (the image library's allocation limit).
TPictureSize PictureSize(const std::string& path);

// Reads the picture at `path` (".tga" with DecodeTga, anything else through
// QImageReader), after checking its header's size against `bounds`, so that
// a small file claiming a huge picture costs nothing: another size than
// bounds.Exact or a side above bounds.MaxSide is refused with TUserError
// naming the file and the sizes. Throws TPelmoraError naming the file when
// it cannot be read as a picture.
TPicture LoadPicture(const std::string& path, const TPictureBounds& bounds = {});

// A colour picture and, when `alphaPath` is not empty, the picture whose
// brightness gives its alpha, each read as LoadPicture reads it; the two
// are decoded side by side, as a large bitmap takes longer to decode than
// to encode. A fault of the colour picture is thrown before one of the
// alpha picture.
struct TPicturePair {
    TPicture Colour;
    std::optional<TPicture> Alpha;
};
TPicturePair LoadPicturePair(const std::string& colourPath, const std::string& alphaPath,
                             const TPictureBounds& bounds);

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

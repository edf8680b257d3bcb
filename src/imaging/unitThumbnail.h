#pragma once
// Small pictures of textures, as the thumbnailer and the contact sheet draw
// them: each texture fitted into a square box, its alpha over a
// checkerboard. Drawing needs no window system and no fonts.

#include "imaging/unitRgbaImage.h"

#include <QImage>

#include <cstdint>
#include <string>

class QPainter;
class QRect;

namespace pelmora {

struct TDictionary;

// The largest texture, in pixels, that thumbnails decode (4096 x 4096).
// Its decoded picture alone is 64 MB; a larger one is left out, so that a
// file that merely claims a huge texture cannot make a folder view wait
// and swap for a picture a few hundred pixels wide.
constexpr std::int64_t kMaxThumbnailPixels = std::int64_t(4096) * 4096;

// The size a width x height picture is drawn at inside a box x box square,
// keeping its proportions: a larger picture shrinks to fit (each side at
// least 1), a smaller one grows by the largest whole factor that fits, so
// that its pixels stay sharp squares. Empty for an empty picture or box.
QSize FittedSize(int width, int height, int box);

// Fills `area` with the light and dark grey squares that show through
// transparent pixels; squares of `square` pixels, counted from the area's
// top-left corner.
void DrawCheckerboard(QPainter& painter, const QRect& area, int square);

// The checkerboard square that goes with a box: a sixteenth of it, 4 to 16 pixels.
int CheckerSquare(int box);

// `image` (the RGBA buffer) drawn at FittedSize within box x box, its alpha
// over a checkerboard: an opaque picture (QImage::Format_RGB32). Shrinking
// is smooth, with alpha weighting the colours; growing repeats pixels. A
// null image for an empty picture or box.
QImage ThumbnailPicture(const TRgbaImage& image, int box);

// Reads and decodes texture `index` of `dict` for a thumbnail. Thumbnails
// decode every format with a decoder (TFormatSet::All) whoever draws them,
// the file manager's thumbnail or the contact sheet: they only show what a
// file holds, so no caller has a choice of formats to make. False when the
// format has no decoder, or, reading nothing, when the texture has more
// than kMaxThumbnailPixels pixels. Throws TPelmoraError on read faults.
bool GetThumbnailTexture(const TDictionary& dict, int index, TRgbaImage& image);

// How many textures a file's thumbnail shows at most: a 2 x 2 grid.
constexpr int kFileThumbnailTextures = 4;

// The thumbnail of the dictionary or archive at `path`, no side larger
// than `size`: its first texture alone, or, when it has more, its first
// kFileThumbnailTextures textures that can be shown, in a grid of two
// columns on a transparent ground. An archive (a lower-cased extension
// ".img", or a file that starts with "VER2") shows the first textures of
// its dictionary entries, in directory order; a version-1 archive needs its
// .dir beside it. Textures that cannot be read or decoded are passed over.
// Throws TPelmoraError naming the file when it shows no texture at all
// (the file cannot be read, holds none, or none can be decoded).
QImage FileThumbnail(const std::string& path, int size);

} // namespace pelmora

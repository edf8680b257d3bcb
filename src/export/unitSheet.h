#pragma once
// The contact sheet: every texture of one or more dictionaries as a
// thumbnail with its name, size and format beneath, grouped under a heading
// per dictionary, written as PNG pages.
//
// A page is a grid: a margin around it, cells of Size x Size thumbnails with
// a gap between them, each cell's two caption lines beneath its thumbnail,
// and a heading across the page before each group of an archive (repeated,
// marked as continued, at the top of a page a group runs on to). Pages
// stop at kMaxSheetSide pixels high or kMaxSheetPixels in all, whichever
// comes first, so that thousands of textures make several pictures of a
// size any viewer opens instead of one that no memory holds.

#include "containers/unitDictionary.h"
#include "export/unitExport.h"

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace pelmora {

// No side of a page is longer: common viewers refuse a picture whose side
// comes near 16384 (ImageMagick's default limit), and so do many graphics
// cards.
constexpr int kMaxSheetSide = 16000;
// No page holds more pixels: 32 million, 128 MB while it is drawn.
constexpr std::int64_t kMaxSheetPixels = std::int64_t(1) << 25;

// The most textures one sheet draws: some 135 pages at the default size,
// about two minutes of drawing. An archive that holds more (a directory can
// name one dictionary thousands of times) is better looked at an entry at
// a time than through hundreds of pictures, and its headers alone would
// take gigabytes.
constexpr std::int64_t kMaxSheetTextures = 100000;

// The sizes the layout works with: the thumbnails' side, the columns asked
// for, and the heights of a caption line and of a heading in the font used.
struct TSheetMetrics {
    int Size = 128;
    int Columns = 8;
    int LineHeight = 14;
    int HeadingHeight = 18;
};

// A group of textures: a dictionary, headed when it is an archive's entry.
struct TSheetGroup {
    bool Headed = false;
    int Count = 0;
};

// Where one texture goes: its thumbnail's square and the two lines beneath.
struct TSheetCell {
    int Group = 0;
    int Index = 0;      // the texture's index in its dictionary
    QRect Thumbnail;    // Size x Size; the picture is centred in it
    QRect Caption;      // two lines: name, then size and format
};

struct TSheetHeading {
    int Group = 0;
    bool Continued = false; // the group began on an earlier page
    QRect Area;
};

struct TSheetPage {
    QSize Size;
    std::vector<TSheetHeading> Headings;
    std::vector<TSheetCell> Cells;
};

// The margin around a page, the gap between cells (and rows), and the gap
// between a thumbnail and its caption, for thumbnails of `size`.
constexpr int kSheetMargin = 16;
constexpr int SheetGap(int size) { return size / 8 > 8 ? size / 8 : 8; }
constexpr int kCaptionGap = 4;
// How wide a page of `columns` columns of thumbnails of `size` is.
constexpr int SheetWidth(int size, int columns) { return 2 * kSheetMargin + columns * size + (columns - 1) * SheetGap(size); }

// Pages of the groups, in order, textures in rows of
// min(metrics.Columns, the largest group's count) cells; groups without
// textures take no room. A heading always has its group's first row beside
// it on the same page. Pages are as wide as their columns need and as high
// as their content, within kMaxSheetSide and kMaxSheetPixels. Throws
// std::invalid_argument when a single row is wider or higher than a page may be.
std::vector<TSheetPage> LayOutSheet(const std::vector<TSheetGroup>& groups, const TSheetMetrics& metrics);

// The file of page `page` (from 0) of a sheet asked for as `path`: `path`
// itself for the first, NAME-2.EXT, NAME-3.EXT ... for the others.
std::string SheetPagePath(const std::string& path, int page);

// A texture's second caption line: "WIDTHxHEIGHT FORMAT", FORMAT being the
// compression name, or the depth ("8bit", "32bit" ...) for uncompressed data.
std::string SheetFormatCaption(const TTextureInfo& texture);

// A dictionary to draw, and the heading (8-bit text) of its group; empty
// for none.
struct TSheetSource {
    TDictionary Dict;
    std::string Heading;
};

struct TSheetResult {
    std::vector<std::string> Pages; // the files written
    int Shown = 0;                  // textures drawn
    int NotShown = 0;               // drawn as a placeholder: no decoder, too large, or unreadable data
    std::string Kept;               // the existing page that was not overwritten; then nothing was written
};

// Draws the sheet of `sources` with thumbnails of `size` in up to `columns`
// columns and writes its pages (SheetPagePath of `path`) as PNG files. A
// texture that cannot be shown gets a placeholder; its caption stays.
// Before anything is written, every page file that exists is put to
// `askOverwrite`: when it says no, nothing is written and Kept names the
// file. Text is drawn with DejaVu Sans, or the system's default sans-serif
// font; it needs a QGuiApplication (a display is not needed: the offscreen
// platform will do). Throws TPelmoraError when a page cannot be written,
// std::invalid_argument as LayOutSheet does.
TSheetResult WriteSheet(const std::vector<TSheetSource>& sources, int size, int columns, const std::string& path,
                        const TAskOverwrite& askOverwrite);

// Writes `picture` as the PNG file `path`, whole or not at all. Throws
// TPelmoraError naming the file.
void WritePng(const QImage& picture, const std::string& path);

} // namespace pelmora

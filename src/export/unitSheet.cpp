/*
 * Computes the geometry of a contact sheet, then draws and writes its pages as PNG files.
 * TSheetLayout places headings and cells into pages row by row, closing a page when the next row
 * would pass the height limit. LayOutSheet chooses the column count and feeds it the groups in
 * order. WriteSheet measures the fonts first, because the layout's line and heading heights come
 * from them. It then asks about every existing page file before drawing any page, and draws each
 * page only from its rectangles, group numbers and texture indices before WritePng writes it
 * whole.
 */
#include "export/unitSheet.h"

#include "containers/unitError.h"
#include "containers/unitPaths.h"
#include "containers/unitTexFormat.h"
#include "export/unitFileWriter.h"
#include "imaging/unitThumbnail.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace pelmora {
namespace {

constexpr QRgb kBackground = 0xFFFFFFFF;
constexpr QRgb kText = 0xFF202020;
constexpr QRgb kFaintText = 0xFF606060;
constexpr QRgb kRule = 0xFFB0B0B0;
constexpr QRgb kPlaceholder = 0xFFE0E0E0;

// Lays out pages one row at a time.
class TSheetLayout {
public:
    // For size 128 and 8 columns: gap 16, width 32 + 1024 + 112 = 1168, and maxHeight the smaller
    // of 16000 and 2^25 / 1168 = 28728, so 16000; only very wide pages get a lower height from the
    // pixel limit.
    TSheetLayout(const TSheetMetrics& metrics, int columns)
        : metrics_(metrics), columns_(columns), gap_(SheetGap(metrics.Size)),
          width_(SheetWidth(metrics.Size, columns)),
          rowHeight_(metrics.Size + kCaptionGap + 2 * metrics.LineHeight),
          maxHeight_(int(std::min<std::int64_t>(kMaxSheetSide, kMaxSheetPixels / width_)))
    {
        // This guarantees that a headed row fits on an empty page, which AddGroup relies on when
        // it adds a row after a page break without checking again; page_ has no cells yet, so
        // HeadingSpace counts no space before the heading.
        if (width_ > kMaxSheetSide || 2 * kSheetMargin + HeadingSpace() + rowHeight_ > maxHeight_)
            throw std::invalid_argument(std::to_string(columns) + " columns of " + std::to_string(metrics.Size) +
                                        "-pixel thumbnails make a sheet " + std::to_string(width_) +
                                        " pixels wide, more than a page may be");
    }

    void AddGroup(int group, const TSheetGroup& source)
    {
        // Ceiling division: 10 textures in 4 columns make 3 rows, the last of 2 cells; a group of
        // no textures gives no rows and so no heading.
        const int rows = (source.Count + columns_ - 1) / columns_;
        for (int row = 0; row < rows; ++row) {
            bool headed = source.Headed && row == 0;
            // A page without cells is never closed, so every row lands on some page.
            if (!Fits(rowHeight_ + (headed ? HeadingSpace() : 0)) && !page_.Cells.empty()) {
                FinishPage();
                // A heading is repeated only for a headed group; its Continued flag is row > 0, so
                // a group moved whole to a new page before its first row gets an unmarked heading.
                headed = source.Headed; // the heading comes again on the new page
            }
            if (headed) AddHeading(group, row > 0);
            AddRow(group, row * columns_, std::min(columns_, source.Count - row * columns_));
        }
    }

    std::vector<TSheetPage> Finish()
    {
        // When every group is empty no page is made and the returned vector is empty.
        if (!page_.Cells.empty()) FinishPage();
        return std::move(pages_);
    }

private:
    // A heading's height and the space before and after it; the space before
    // parts it from the group above.
    int HeadingSpace() const { return (page_.Cells.empty() ? 0 : gap_ / 2) + metrics_.HeadingHeight + gap_ / 2; }
    // The row's bottom plus the bottom margin equals the page height FinishPage would compute,
    // since the gap added after a row is taken off there.
    bool Fits(int height) const { return y_ + height + kSheetMargin <= maxHeight_; }

    void AddHeading(int group, bool continued)
    {
        // The half gap before a heading parts it from cells above; at the top of a page only the
        // margin comes before it.
        if (!page_.Cells.empty()) y_ += gap_ / 2;
        page_.Headings.push_back({group, continued, QRect(kSheetMargin, y_, width_ - 2 * kSheetMargin, metrics_.HeadingHeight)});
        y_ += metrics_.HeadingHeight + gap_ / 2;
    }

    void AddRow(int group, int firstIndex, int count)
    {
        for (int column = 0; column < count; ++column) {
            const int x = kSheetMargin + column * (metrics_.Size + gap_);
            page_.Cells.push_back({group, firstIndex + column, QRect(x, y_, metrics_.Size, metrics_.Size),
                                   QRect(x, y_ + metrics_.Size + kCaptionGap, metrics_.Size, 2 * metrics_.LineHeight)});
        }
        y_ += rowHeight_ + gap_;
    }

    void FinishPage()
    {
        // The last thing added is always a row, whose trailing gap is dropped: with 128-pixel
        // thumbnails and 14-pixel lines a row is 160 high, y ends at 16 + 160 + 16 = 192, and the
        // page is 192 - 16 + 16 = 192 high.
        page_.Size = QSize(width_, y_ - gap_ + kSheetMargin);
        pages_.push_back(std::move(page_));
        // With page_ emptied, HeadingSpace and AddHeading treat the next page as having no cells
        // above.
        page_ = {};
        y_ = kSheetMargin;
    }

    TSheetMetrics metrics_;
    int columns_, gap_, width_, rowHeight_, maxHeight_;
    std::vector<TSheetPage> pages_;
    TSheetPage page_;
    int y_ = kSheetMargin;
};

// A name from a file as one line of text: ISO 8859-1, control characters as "?".
QString CaptionText(const std::string& raw)
{
    // Reading the bytes as Latin-1 maps each byte to one character, so no name can fail to decode.
    QString text = QString::fromLatin1(raw);
    // 0x00 to 0x1F, 0x7F and 0x80 to 0x9F become "?", so a caption never holds line breaks or
    // invisible control characters.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) c = QLatin1Char('?');
    return text;
}

// The fonts of a sheet: captions a tenth of the thumbnail (10 to 13
// pixels), headings bold and a third larger.
struct TSheetFonts {
    explicit TSheetFonts(int size)
    {
        // For 128-pixel thumbnails the caption is 12 pixels and the heading 16; for 13 the integer
        // arithmetic gives 17.
        Caption.setPixelSize(std::clamp(size / 10, 10, 13));
        Heading = Caption;
        Heading.setBold(true);
        Heading.setPixelSize(Caption.pixelSize() * 4 / 3);
    }
    // The default member initializer runs before the constructor body, so Caption already has its
    // family and style hint when it is sized and copied into Heading.
    QFont Caption = BaseFont();
    QFont Heading;

    static QFont BaseFont()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        return font;
    }
};

void DrawPlaceholder(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, QColor::fromRgb(kPlaceholder));
    painter.setPen(QColor::fromRgb(kRule));
    // Shrinking by one pixel keeps the outline inside the area, since drawRect with a one-pixel
    // pen covers one pixel more to the right and below.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.drawLine(area.topLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomLeft());
}

// Draws the texture's thumbnail centred in its square, or a placeholder;
// true when the texture was shown.
bool DrawThumbnail(QPainter& painter, const TDictionary& dict, const TSheetCell& cell)
{
    TRgbaImage rgba;
    QImage picture;
    try {
        // A false return, or a null picture from ThumbnailPicture, both end in the placeholder;
        // only TPelmoraError is caught, so any other exception leaves WriteSheet.
        if (GetThumbnailTexture(dict, cell.Index, rgba)) picture = ThumbnailPicture(rgba, cell.Thumbnail.width());
    } catch (const TPelmoraError&) {
        // data that cannot be read: a placeholder, like a format without a decoder
    }
    if (picture.isNull()) {
        DrawPlaceholder(painter, cell.Thumbnail);
        return false;
    }
    // A picture smaller than the square, e.g. 128 by 64 in a 128 square, is offset by (0, 32) to
    // sit in the middle.
    const QPoint offset((cell.Thumbnail.width() - picture.width()) / 2, (cell.Thumbnail.height() - picture.height()) / 2);
    painter.drawImage(cell.Thumbnail.topLeft() + offset, picture);
    return true;
}

// The height of a line of text in `font`: room for glyphs that reach below
// the font's descent (the underscore), and a pixel between lines.
int LineHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    // boundingRect's bottom is measured from the baseline, so bottom() + 1 is the number of pixel
    // rows the underscore reaches below it.
    const int below = std::max(metrics.descent(), metrics.boundingRect(QLatin1Char('_')).bottom() + 1);
    return metrics.ascent() + below + 1;
}

void DrawCaption(QPainter& painter, const TSheetFonts& fonts, const TTextureInfo& texture, const QRect& area)
{
    const QFontMetrics metrics(fonts.Caption);
    // The caption rectangle is 2 * LineHeight tall, so each half is one measured line.
    const int line = area.height() / 2;
    painter.setFont(fonts.Caption);
    painter.setPen(QColor::fromRgb(kText));
    // Glyphs such as "_" reach below the font's descent: a line's box must
    // not cut them off ("radar_ZERO" showed as "radar ZERO"); LineHeight
    // leaves room for them.
    constexpr int kLineFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip;
    painter.drawText(QRect(area.x(), area.y(), area.width(), line), kLineFlags,
                     metrics.elidedText(CaptionText(TextureName(texture)), Qt::ElideRight, area.width()));
    painter.setPen(QColor::fromRgb(kFaintText));
    painter.drawText(QRect(area.x(), area.y() + line, area.width(), line), kLineFlags,
                     metrics.elidedText(QString::fromStdString(SheetFormatCaption(texture)), Qt::ElideRight, area.width()));
}

void DrawHeading(QPainter& painter, const TSheetFonts& fonts, const TSheetSource& source, const TSheetHeading& heading)
{
    const int count = int(source.Dict.Textures.size());
    // The count is of every texture in the dictionary, not only those on this page; a continued
    // heading shows no count.
    const QString text = CaptionText(source.Heading) +
                         (heading.Continued ? QStringLiteral(" (continued)")
                                            : QStringLiteral(" (%1 texture%2)").arg(count).arg(count == 1 ? "" : "s"));
    painter.setFont(fonts.Heading);
    painter.setPen(QColor::fromRgb(kText));
    painter.drawText(heading.Area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     QFontMetrics(fonts.Heading).elidedText(text, Qt::ElideRight, heading.Area.width()));
    painter.setPen(QColor::fromRgb(kRule));
    painter.drawLine(heading.Area.bottomLeft(), heading.Area.bottomRight());
}

// Draws one page; counts what was shown and what was not into `result`.
QImage DrawPage(const TSheetPage& page, const std::vector<TSheetSource>& sources, const TSheetFonts& fonts,
                TSheetResult& result)
{
    // The picture is filled with the background first, since a new QImage's pixels are not
    // initialised.
    QImage picture(page.Size, QImage::Format_RGB32);
    picture.fill(kBackground);
    QPainter painter(&picture);
    for (const TSheetHeading& heading : page.Headings)
        DrawHeading(painter, fonts, sources[std::size_t(heading.Group)], heading);
    for (const TSheetCell& cell : page.Cells) {
        const TDictionary& dict = sources[std::size_t(cell.Group)].Dict;
        // The ternary selects which counter to increment, by reference; the caption is drawn in
        // both cases.
        ++(DrawThumbnail(painter, dict, cell) ? result.Shown : result.NotShown);
        DrawCaption(painter, fonts, dict.Textures[std::size_t(cell.Index)], cell.Caption);
    }
    return picture;
}

} // namespace

std::vector<TSheetPage> LayOutSheet(const std::vector<TSheetGroup>& groups, const TSheetMetrics& metrics)
{
    int columns = 1;
    // The largest group decides the columns, capped by the number asked for and never below 1:
    // groups of 3 and 5 with 8 asked give 5 columns on every page.
    for (const TSheetGroup& group : groups) columns = std::max(columns, std::min(metrics.Columns, group.Count));
    TSheetLayout layout(metrics, columns);
    for (std::size_t i = 0; i < groups.size(); ++i) layout.AddGroup(int(i), groups[i]);
    return layout.Finish();
}

std::string SheetPagePath(const std::string& path, int page)
{
    // Later pages insert "-" and the 1-based page number between the path without its ExtractExt
    // suffix and that suffix.
    if (page == 0) return path;
    const std::string ext = ExtractExt(path);
    return path.substr(0, path.size() - ext.size()) + "-" + std::to_string(page + 1) + ext;
}

std::string SheetFormatCaption(const TTextureInfo& texture)
{
    const std::string format = CompressionName(texture);
    return std::to_string(texture.Width()) + "x" + std::to_string(texture.Height()) + " " +
           (format == "Uncompressed" ? DepthLabel(texture.Depth()) : format);
}

TSheetResult WriteSheet(const std::vector<TSheetSource>& sources, int size, int columns, const std::string& path,
                        const TAskOverwrite& askOverwrite)
{
    // Fonts and text drawing need a QGuiApplication, so without one nothing is laid out or
    // written.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::logic_error("WriteSheet draws text, which needs a QGuiApplication");
    const TSheetFonts fonts(size);
    TSheetMetrics metrics{size, columns, LineHeight(fonts.Caption), LineHeight(fonts.Heading)};
    std::vector<TSheetGroup> groups;
    for (const TSheetSource& source : sources) groups.push_back({!source.Heading.empty(), int(source.Dict.Textures.size())});
    const std::vector<TSheetPage> pages = LayOutSheet(groups, metrics);

    TSheetResult result;
    // Every page name is checked before anything is drawn, so a refusal leaves all files untouched
    // and Pages empty.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string page = SheetPagePath(path, int(i));
        if (askOverwrite && std::filesystem::exists(page) && !askOverwrite(page)) {
            result.Kept = page;
            return result;
        }
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A page that cannot be written throws from here, and the pages written before it stay on
        // disk.
        WritePng(DrawPage(pages[i], sources, fonts, result), SheetPagePath(path, int(i)));
        result.Pages.push_back(SheetPagePath(path, int(i)));
    }
    return result;
}

void WritePng(const QImage& picture, const std::string& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The whole PNG is encoded into memory first, so an encoding failure touches no file;
    // WriteWholeFile then writes it whole or not at all.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        throw TPelmoraError(path, "cannot encode the picture as PNG");
    WriteWholeFile(path, bytes.constData(), std::size_t(bytes.size()));
}

} // namespace pelmora

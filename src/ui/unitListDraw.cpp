/*
 * Draws the dictionary list and the texture list by hand. DictItemTexts and FileItemTexts turn a
 * document row into positioned, coloured texts. DrawItem paints the background, each text and the
 * focus frame. TItemDrawer is the item delegate: it calls its draw function with the row number
 * stored under kRowRole. Every item is kItemHeight pixels tall.
 */
#include "ui/unitListDraw.h"

#include "containers/unitDictionary.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>

namespace {

// The fixed row height, which sizeHint returns for every item.
constexpr int kItemHeight = 13;
// Where the texture list draws the depth and the size, from the item's
// right edge, and the smallest font a size is shrunk to so that it fits.
constexpr int kDepthFromRight = 75;
constexpr int kSizeFromRight = 45;
constexpr int kTextGap = 2;
constexpr int kSmallestPixelSize = 6;

} // namespace

QString FromFile(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

std::vector<TItemText> DictItemTexts(const pelmora::TDocument& doc, int index, const QRect& rect)
{
    // An index outside the list gives no texts, so only the background is painted.
    if (index < 0 || std::size_t(index) >= doc.DictItems.size())
        return {};
    const pelmora::TDictItem& item = doc.DictItems[std::size_t(index)];
    // The list item holds the encoded bytes; a stand-alone file's name comes
    // from the file system, an archive entry's from the directory file.
    const std::string text = pelmora::DictItemText(pelmora::EncodeDictItem(item));
    const bool fromFileSystem = item.EntryIndex < 0;
    // An invalid QColor means the palette's text colour, which DrawItem picks from the selection
    // and state.
    return {{rect.topLeft(), QColor(), fromFileSystem ? QFile::decodeName(text.c_str()) : FromFile(text)}};
}

std::vector<TItemText> FileItemTexts(const pelmora::TDocument& doc, int index, const QRect& rect)
{
    if (index < 0 || std::size_t(index) >= doc.Dict.Textures.size())
        return {};
    const pelmora::TTextureInfo& texture = doc.Dict.Textures[std::size_t(index)];
    // VCL-style right edge: left + width, one past the last pixel.
    const int right = rect.x() + rect.width();
    // Example: an item at x 0 with width 200 gives a right edge of 200, the depth at 125 and the
    // size at 155.
    const int depthLeft = right - kDepthFromRight;
    // Continuing the example: the name gets 125 - 0 - 2 = 123 pixels and is elided; the depth gets
    // 155 - 125 - 2 = 28 pixels; the size gets 44 pixels. DrawItem shrinks the depth and size
    // texts when they are wider than that.
    const int sizeLeft = right - kSizeFromRight;
    // The name is elided before the depth label, and neither label runs
    // into the next text or past the edge.
    return {
        {rect.topLeft(), QColor(), FromFile(pelmora::TextureName(texture)), depthLeft - rect.x() - kTextGap, true},
        {QPoint(depthLeft, rect.y()), QColor(255, 0, 0), FromFile(pelmora::DepthLabel(texture.Depth())),
         sizeLeft - depthLeft - kTextGap},
        {QPoint(sizeLeft, rect.y()), QColor(0, 0, 255),
         QStringLiteral("%1x%2").arg(texture.Width()).arg(texture.Height()), kSizeFromRight - 1},
    };
}

QFont TextureListFont(QFont font)
{
    // Shrinks the font one pixel at a time until 256x256 fits in 43 pixels (45 less the 2-pixel
    // gap), stopping at 6 pixels. A font sized in points has a pixelSize of -1 and is left as it
    // is.
    while (font.pixelSize() > kSmallestPixelSize &&
           QFontMetrics(font).horizontalAdvance(QStringLiteral("256x256")) > kSizeFromRight - kTextGap)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void DrawItem(QPainter& canvas, const QStyleOptionViewItem& option, const std::vector<TItemText>& texts)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The colour group follows the item's state: disabled first, otherwise active or inactive
    // window.
    const QPalette::ColorGroup group = !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
                                       : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                      : QPalette::Inactive;
    canvas.fillRect(option.rect, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    const QColor fontColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    for (const TItemText& text : texts) {
        QFont font = option.font;
        QString shown = text.Text;
        if (text.Elide) {
            // A negative width is clamped to 0, which elides the whole name.
            shown = QFontMetrics(font).elidedText(text.Text, Qt::ElideRight, std::max(text.Width, 0));
        } else if (text.Width > 0) {
            // Texts with no width keep the list font. The others shrink like TextureListFont, and
            // a point-sized font is never shrunk.
            while (font.pixelSize() > kSmallestPixelSize && QFontMetrics(font).horizontalAdvance(text.Text) > text.Width)
                font.setPixelSize(font.pixelSize() - 1);
        }
        canvas.setFont(font);
        canvas.setPen(text.Color.isValid() ? text.Color : fontColor);
        // Each text's box runs from its position to the item's bottom-right corner; the widths set
        // above keep neighbouring texts from overlapping.
        const QRect bounds(text.Pos, option.rect.bottomRight());
        canvas.drawText(bounds, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption part (state, rect, palette) into the focus option.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        // Without a widget, the application's style draws the focus frame.
        const QWidget* list = option.widget;
        (list ? list->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &canvas, list);
    }
}

void TItemDrawer::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save and restore keep the font and pen that DrawItem sets from carrying over into the view's
    // later painting.
    painter->save();
    draw_(*painter, index.data(kRowRole).toInt(), option);
    painter->restore();
}

// A width of 0 leaves the width to the view, which lays items out across the list.
QSize TItemDrawer::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {0, kItemHeight}; }

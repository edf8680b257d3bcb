#pragma once
// How the window's two lists draw their items: the texts of an item, built
// from the open document alone so that tests need no window, and the
// delegate that paints them in the fixed item height.

#include "containers/unitDocument.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

class QFont;
class QPainter;
class QRect;

// One text painted in a list item, with its top-left corner at Pos. An
// invalid Color stands for the canvas's current font colour. With Elide
// set, a text wider than Width pixels is elided ("..."); without it, one
// wider than a Width above 0 is drawn in a font made smaller until it fits.
struct TItemText {
    QPoint Pos;
    QColor Color;
    QString Text;
    int Width = 0;
    bool Elide = false;
};

// The model role that holds an item's row in the document, which a
// filtered list's own row need not be.
constexpr int kRowRole = Qt::UserRole + 1;

// Names and texts read from files are 8-bit strings, shown as ISO 8859-1.
QString FromFile(const std::string& text);

// The texts item `index` of the dictionary list (one per entry of
// doc.DictItems) shows inside `rect`; none for an index out of range.
std::vector<TItemText> DictItemTexts(const pelmora::TDocument& doc, int index, const QRect& rect);
// The texts item `index` of the texture list (one per texture of doc.Dict)
// shows inside `rect`: the name, the depth in red and the size in blue.
std::vector<TItemText> FileItemTexts(const pelmora::TDocument& doc, int index, const QRect& rect);

// The texture list's font: `font`, one pixel smaller at a time until a
// three-digit size such as "256x256" fits the room the size text has.
QFont TextureListFont(QFont font);

// Paints an item's background, its texts and its focus frame as `option`
// (selected, focused, enabled, active) asks.
void DrawItem(QPainter& canvas, const QStyleOptionViewItem& option, const std::vector<TItemText>& texts);

// Paints every item of a list through a drawing function of the window;
// every item has the same fixed height.
class TItemDrawer : public QStyledItemDelegate {
public:
    using TDraw = std::function<void(QPainter&, int index, const QStyleOptionViewItem&)>;

    TItemDrawer(TDraw draw, QObject* parent) : QStyledItemDelegate(parent), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TDraw draw_;
};

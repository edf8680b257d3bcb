/*
 * Serves the window's two list views from the session's open document, reading each count and text
 * when a view asks instead of holding copies, so a model reset is all a change needs. The kind
 * picks dictionary items or textures, and kRowRole returns the model's own row, which stays the
 * document row even behind a filter proxy.
 */
#include "ui/unitListModel.h"

#include "session/unitSession.h"
#include "ui/unitListDraw.h"

TDocumentList::TDocumentList(const pelmora::TSession& session, TKind kind, QObject* parent)
    : QAbstractListModel(parent), session_(session), kind_(kind)
{
}

void TDocumentList::Refresh()
{
    beginResetModel();
    endResetModel();
}

int TDocumentList::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    const pelmora::TDocument& doc = session_.Document();
    return int(kind_ == TKind::Dictionaries ? doc.DictItems.size() : doc.Dict.Textures.size());
}

QVariant TDocumentList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == kRowRole) return index.row();
    if (role != Qt::DisplayRole) return {};
    const pelmora::TDocument& doc = session_.Document();
    const auto row = std::size_t(index.row());
    if (kind_ == TKind::Dictionaries) return FromFile(doc.DictItems[row].Text);
    return FromFile(pelmora::TextureName(doc.Dict.Textures[row]));
}

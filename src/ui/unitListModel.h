#pragma once
// The two lists' items: the open document's dictionary items or textures,
// read from the session as the list asks for them.

#include <QAbstractListModel>

namespace pelmora {
class TSession;
}

class TDocumentList : public QAbstractListModel {
    Q_OBJECT

public:
    enum class TKind { Dictionaries, Textures };

    TDocumentList(const pelmora::TSession& session, TKind kind, QObject* parent);

    // Shows what the document holds now.
    void Refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role holds the item's text; RowRole (unitListDraw) its
    // row in the document, also when a filter shows the list.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const pelmora::TSession& session_;
    TKind kind_;
};

#pragma once
// Editing textures in another program: each texture is written as a PNG
// into a working folder of its own, the other program opens it, and each
// time that program saves it the texture is rewritten from it, in its own
// format (size kept; a picture of another size is taken only when the
// question asked about it the first time was answered yes), as one
// undoable change of the session (TSession::Change). Several textures may
// be edited at once; closing the session's file ends every edit.
//
// Opening the picture in a program is the window's part; this unit only
// writes, watches and takes back.

#include "session/unitPictureWatcher.h"
#include "session/unitSession.h"

#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pelmora {

class TExternalEdit {
public:
    // Asked the first time a saved picture has another size than its
    // texture; true lets the texture take the picture's size.
    using TAskSize = std::function<bool(const QString& texture, QSize picture, QSize current)>;
    // Told what each taken save did (Done, or why it was not written).
    using TTaken = std::function<void(const TResult& result)>;

    // `workFolder`: where the pictures go; empty: a new temporary folder,
    // removed with this object. `settleMs`: TPictureWatcher's interval.
    explicit TExternalEdit(TSession& session, const QString& workFolder = {}, int settleMs = 300);
    ~TExternalEdit();

    void SetAskSize(TAskSize ask) { askSize_ = std::move(ask); }
    void SetTaken(TTaken taken) { taken_ = std::move(taken); }

    // Writes texture `index` of the dictionary the session lists as a PNG
    // and watches it; `picture` gets its path. A texture edited already
    // keeps its picture (the program may have unsaved work on it).
    TResult Start(int index, QString& picture);
    // Ends every edit; the pictures stay until this object goes.
    void StopAll();
    // The pictures being watched.
    QStringList Pictures() const;

private:
    struct TEdit {
        QString File;           // the session's open file it belongs to
        int EntryPosition = -1; // the archive entry; -1 for a stand-alone file
        int Index = -1;
        std::string Name;       // the texture's name as stored, checked before each write
        QSize Size;             // the texture's size now
        std::optional<bool> TakeSize;  // the answer to the size question, once asked
    };

    // A save of `picture` was seen whole.
    void Saved(const QString& picture);
    TResult Take(TEdit& edit, const QString& picture);

    TSession& session_;
    QTemporaryDir temp_;
    QString folder_;
    TPictureWatcher watcher_;
    std::map<QString, TEdit> edits_;  // by picture path
    TAskSize askSize_;
    TTaken taken_;
    int made_ = 0;  // pictures written, for their folders' names
    QStringList queued_;   // saves seen while one is being taken
    bool taking_ = false;
};

} // namespace pelmora

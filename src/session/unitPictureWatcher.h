#pragma once
// Noticing that another program saved a picture: the window's "edit in
// another program" and the command line's watch both rest on it.
//
// Paint programs save in two ways: writing over the file, or writing a new
// file beside it and renaming it over the old one (which ends a file
// watch, so each watched file's folder is watched too and the file is
// watched again once it is back). Either may be seen half-done, so a
// change is taken only when the file has kept its size and time for one
// settling interval and reads as a whole picture (LoadPicture); a file
// that does not is tried again at its next change. A save that leaves the
// bytes as they were taken last is no change.
//
// Needs a running Qt event loop: the signals and the settling timer are
// delivered through it, on the thread that made the watcher.

#include "containers/unitFile.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>

namespace pelmora {

class TPictureWatcher {
public:
    // Told the path of each picture saved whole.
    using TSaved = std::function<void(const QString& path)>;

    // `settleMs`: how long a file must stay as it is before it is read.
    explicit TPictureWatcher(TSaved saved, int settleMs = 300);

    // Watches the picture `path`; what it holds now counts as taken.
    void WatchFile(const QString& path);
    // Watches every picture (IsPictureExtension) in `folder` and in its
    // sub-folders one level down, also those made later; what they hold
    // now counts as taken.
    void WatchFolder(const QString& folder);
    // Stops watching everything.
    void Clear();

    QStringList Files() const;

private:
    // What a file was seen to be: its size, times and inode (a file renamed
    // over it is another inode), and its bytes' hash once they were read.
    // File times tick in milliseconds, so two saves in one tick share
    // them: only the hash tells those apart.
    struct TState {
        TFileStamp Stamp;  // not Regular: no picture there, or a folder or device
        QByteArray Hash;
        bool SameStamp(const TState& other) const
        {
            const TFileStamp& was = other.Stamp;
            return Stamp.Regular == was.Regular && Stamp.Size == was.Size && Stamp.Modified == was.Modified &&
                   Stamp.Changed == was.Changed && Stamp.Inode == was.Inode;
        }
    };
    struct TFile {
        TState Taken;     // what was last taken, or there at the start
        TState Polled;    // what the last look found, for the settling rule
        bool Pending = false;
    };

    static TState Look(const QString& path);
    void Add(const QString& path);
    void FolderChanged(const QString& folder);
    void ScanFolder(const QString& folder);
    void Settle();
    // Watches `path` (a file or a folder) again when the watch was lost.
    void Rewatch(const QString& path);
    void MarkPending(const QString& path);

    TSaved saved_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::map<QString, TFile> files_;
    QSet<QString> folders_;  // folders whose every picture is watched
};

} // namespace pelmora

#include "session/unitPictureWatcher.h"

#include "replace/unitPictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelmora {

namespace {

bool IsPicture(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return !suffix.isEmpty() && IsPictureExtension((QLatin1Char('.') + suffix.toLower()).toStdString());
}

QByteArray HashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Whether the file reads as a whole picture: a save seen half-way does not.
bool WholePicture(const QString& path)
{
    try {
        (void)LoadPicture(QFile::encodeName(path).toStdString(), {{}, kMaxPictureSide});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TPictureWatcher::TPictureWatcher(TSaved saved, int settleMs) : saved_(std::move(saved))
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    QObject::connect(&settle_, &QTimer::timeout, [this] { Settle(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this](const QString& path) { MarkPending(path); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged,
                     [this](const QString& folder) { FolderChanged(folder); });
}

TPictureWatcher::TState TPictureWatcher::Look(const QString& path)
{
    return {FileStampOf(QFile::encodeName(path).toStdString()), {}};
}

void TPictureWatcher::Add(const QString& path)
{
    TFile& file = files_[path];
    file.Taken = Look(path);
    file.Polled = file.Taken;
    Rewatch(path);
    Rewatch(QFileInfo(path).absolutePath());
}

void TPictureWatcher::WatchFile(const QString& path)
{
    Add(QFileInfo(path).absoluteFilePath());
    files_[QFileInfo(path).absoluteFilePath()].Taken.Hash = HashOf(path);
}

void TPictureWatcher::WatchFolder(const QString& folder)
{
    const QString root = QFileInfo(folder).absoluteFilePath();
    ScanFolder(root);
    for (const QFileInfo& sub : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        ScanFolder(sub.absoluteFilePath());
    folders_.insert(root);
}

void TPictureWatcher::ScanFolder(const QString& folder)
{
    Rewatch(folder);
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
        if (IsPicture(entry.fileName()) && !files_.count(entry.absoluteFilePath())) Add(entry.absoluteFilePath());
}

void TPictureWatcher::Clear()
{
    settle_.stop();
    files_.clear();
    folders_.clear();
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
}

QStringList TPictureWatcher::Files() const
{
    QStringList paths;
    for (const auto& [path, file] : files_) paths << path;
    return paths;
}

void TPictureWatcher::Rewatch(const QString& path)
{
    if (QFileInfo::exists(path) && !watcher_.files().contains(path) && !watcher_.directories().contains(path))
        watcher_.addPath(path);
}

void TPictureWatcher::MarkPending(const QString& path)
{
    const auto file = files_.find(path);
    if (file == files_.end()) return;
    file->second.Pending = true;
    settle_.start();
}

void TPictureWatcher::FolderChanged(const QString& folder)
{
    // A picture made in a watched folder, or one of its new sub-folders:
    // watched from now on, its content still to be taken.
    const QString parent = QFileInfo(folder).absolutePath();
    if (folders_.contains(folder) || folders_.contains(parent)) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
            if (IsPicture(entry.fileName()) && files_.emplace(entry.absoluteFilePath(), TFile{}).second)
                Rewatch(entry.absoluteFilePath());
        if (folders_.contains(folder))
            for (const QFileInfo& sub : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                Rewatch(sub.absoluteFilePath());
    }
    // A file renamed over, or removed and made again, in this folder.
    for (auto& [path, file] : files_)
        if (QFileInfo(path).absolutePath() == folder) MarkPending(path);
}

void TPictureWatcher::Settle()
{
    QStringList taken;
    bool waiting = false;
    for (auto& [path, file] : files_) {
        if (!file.Pending) continue;
        Rewatch(path);
        const TState now = Look(path);
        if (!now.Stamp.Regular || (file.Taken.Hash.isEmpty() && now.SameStamp(file.Taken))) {
            // Gone (a rename not yet done: the folder tells when it is), or
            // untouched since it was first seen.
            file.Pending = false;
            continue;
        }
        if (!now.SameStamp(file.Polled)) {
            // Still being written: look again after another interval.
            file.Polled = now;
            waiting = true;
            continue;
        }
        file.Pending = false;
        const QByteArray hash = HashOf(path);
        const QByteArray before = file.Taken.Hash;
        // The same bytes again, or not a whole picture, is not taken, and
        // not looked at again until the file changes once more.
        const bool take = hash != before && WholePicture(path);
        file.Taken = now;
        file.Taken.Hash = take ? hash : before;
        if (take) taken << path;
    }
    if (waiting) settle_.start();
    // Told after the bookkeeping, as what the caller does may take a while
    // or change what is watched.
    for (const QString& path : taken)
        if (files_.count(path)) saved_(path);
}

} // namespace pelmora

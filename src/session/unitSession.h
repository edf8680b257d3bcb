#pragma once
// The window's work without the window: the open document, the options the
// user picked, and every command the menus run (open, pick an entry, show a
// texture, export, replace, import, find, undo). Each command returns what
// happened; the window only shows it. Links the core and Qt Core/Gui, never
// widgets, so that all of it can be tested without a window.

#include "containers/unitDocument.h"
#include "export/unitExport.h"
#include "imaging/unitPreview.h"
#include "replace/unitImport.h"
#include "replace/unitWriteLock.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QObject;

namespace pelmora {

// What the user picked in the Options menu and the alpha check box. Every
// item is off at a first start.
struct TViewOptions {
    bool Stretch = false;       // the preview fills the panel
    bool Information = false;   // the header facts show over the preview
    bool AlphaView = false;     // the preview shows alpha as grey ("Draw Alpha Channel")
    bool AllFormats = false;    // every format with a decoder, not only the basic four
    bool RebuildMips = false;   // replace and import also rebuild the smaller levels
    bool Dither = false;        // new pictures of palettised textures are dithered to their palette
    bool Fit = false;           // the preview fits the panel, keeping its aspect ratio
    bool Zoom = false;          // wheel and Ctrl+plus/minus/0 zoom, dragging pans
    bool Checkerboard = false;  // a checkerboard shows through transparent pixels
    bool PixelInfo = false;     // the pixel under the cursor shows in the status bar
    bool DictFilter = false;    // a filter box above the dictionary list
    bool Workbench = false;     // the lists widen with the window, dialogs open wide

    bool operator==(const TViewOptions&) const = default;
};

// How a command ended. Refused: the user's input or file was turned down
// (the window's error box, "Ошибка"); Fault: anything else went wrong (the
// application's error box). Message says why, or for a Done command what
// else the user should know (an information box); Status, when not empty,
// is what the status bar should say now.
struct TResult {
    enum class TOutcome { Done, Nothing, Refused, Fault };
    TOutcome Outcome = TOutcome::Done;
    QString Message;
    QString Status;

    bool Done() const { return Outcome == TOutcome::Done; }
    bool Failed() const { return Outcome == TOutcome::Refused || Outcome == TOutcome::Fault; }
};

// What the import table lets the user choose beyond the folder.
struct TImportChoices {
    bool RebuildMips = false;  // the smaller levels are built anew
    bool Resize = false;       // a picture of another size: the texture takes it
    // Every texture with a picture rewritten in this format; none: each keeps its own.
    std::optional<TTexFormat> Format;

    bool operator==(const TImportChoices&) const = default;
};

// One texture Find found.
struct TFoundTexture {
    int Item = -1;       // the dictionary list's item holding it
    QString Entry;       // the archive entry; empty for a dictionary file
    int Index = -1;      // the texture's position in its dictionary
    QString Name;
    QString Size;        // "256x128"
    QString Format;      // "DXT1", "32bit", ...
    // The alpha name, when the match came through it rather than the name.
    QString ThroughAlphaName;
};

// Told how far a long command has come; false asks it to stop.
using TProgress = std::function<bool(int done, int total)>;

// What the session tells its view has changed.
enum class TChange {
    Document,  // the open file was written or read again: list and show it anew
    Outside,   // another program changed the open file; ReadAgain() reads it
};
using TChangeNotice = std::function<void(TChange)>;

// What a file was when the session read it: enough to tell that a program
// wrote it since (its identity, size and times).
struct TFileStamp {
    bool Exists = false;
    unsigned long long Device = 0, Inode = 0;
    long long Size = 0, Modified = 0, Changed = 0;  // times in nanoseconds

    bool operator==(const TFileStamp&) const = default;
};

// The session lives on the thread that made it (the interface's). The long
// commands (ExportAll, PlanImport, WriteImport) may run on another thread
// while that one only draws: they read their own copy of the file, and
// what they change of the document is done on the session's thread, which
// is also where the change notice comes from.
class TSession {
public:
    // How many changes Undo can give back; older journals are deleted.
    static constexpr int kUndoHistory = 20;

    // `journalFolder` keeps the undo journals of this session's writes;
    // empty: the user's cache folder (DefaultJournalFolder).
    explicit TSession(QString journalFolder = {});
    // Deletes the journals of the changes that were not undone: nothing but
    // this session could have undone them.
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    static QString DefaultJournalFolder();

    const TDocument& Document() const { return doc_; }
    // The dictionary or archive opened last, as given to Open.
    const QString& OpenFile() const { return openFile_; }
    // The dictionary list's item whose textures are listed; -1 when none.
    int CurrentItem() const { return currentItem_; }

    const TViewOptions& Options() const { return options_; }
    void SetOptions(const TViewOptions& options);
    // The formats the commands decode, export and replace, from the
    // options: every format with AllFormats, else the basic ones.
    TFormatSet Formats() const;

    // Who is told of changes: the view, which shows the document anew on
    // Document and may offer to read the file again on Outside. Outside is
    // sent once until the file is read again; it needs a running event loop.
    void SetChangeNotice(TChangeNotice notice) { notice_ = std::move(notice); }
    // Whether a program wrote the open file since the session read it.
    bool FileChanged() const;
    // Reads the open file again, keeping the listed entry, and sends Document.
    TResult ReadAgain();

    // Forgets the open file.
    void Reset();
    // Opens a dictionary or an archive (its first entry too). On a fault
    // the document keeps what was read before it. A file that does not
    // begin as a dictionary, and an archive whose .img is missing (its
    // entries are listed from the .dir), are refused with the reason.
    TResult Open(const QString& path);
    // Lists the textures of dictionary item `item` of an archive; nothing
    // for a stand-alone file's item.
    TResult SelectEntry(int item);

    // Decodes texture `index` for Picture(): its colour, or its alpha as
    // grey with `alphaOnly`. Nothing, and the status text of an unsupported
    // format, when it cannot be decoded; Picture() then keeps what it was.
    TResult ShowTexture(int index, bool alphaOnly);
    // The last picture ShowTexture made, 24 bits a pixel.
    const QImage& Picture() const { return preview_.Picture(); }
    // The same texture with its alpha, for drawing over a checkerboard.
    QImage PictureWithAlpha() const;
    // The decoded RGBA of pixel (x, y) of the last texture shown; none
    // outside it.
    std::optional<QRgb> PixelAt(int x, int y) const;
    // The header facts of texture `index`; empty for an index out of range.
    QString InfoText(int index) const;

    // Exports textures `indices` into `folder`, asking `askOverwrite` before
    // replacing a file.
    TResult Export(const std::vector<int>& indices, TExportKind kind, const QString& folder,
                   const TAskOverwrite& askOverwrite);
    // Every texture of the open file as PNG into `folder`, laid out as the
    // command line's export lays it out (a folder per archive entry).
    // `overwrite` decides about files that exist. `progress` counts
    // archive entries, or textures of a dictionary.
    TResult ExportAll(const QString& folder, bool overwrite, const TProgress& progress);

    // Refused when texture `index` cannot be replaced.
    TResult CheckReplaceable(int index) const;
    // Replaces texture `index` with the picture at `colourPath` (alpha from
    // `alphaPath`'s brightness, or kept when that is empty), keeping an
    // undo journal, and reads the file again. Nothing, without a message,
    // when no texture is chosen (`index` below 0) or `colourPath` names no
    // file. Like every write, refused (and the file read again) when
    // another program wrote the file since it was read.
    TResult Replace(int index, const QString& colourPath, const QString& alphaPath);
    // The size the header of the picture at `path` gives, when it is not
    // texture `index`'s; none when it is, or when the picture cannot be
    // read (Replace then says why).
    std::optional<QSize> OtherPictureSize(int index, const QString& path) const;
    // Texture `index` takes the picture at `colourPath` with the picture's
    // size, in its own format, its smaller levels rebuilt when it has any;
    // alpha from `alphaPath`'s brightness, else the picture's own, else
    // opaque. The dictionary is rewritten (an archive entry that no longer
    // fits moves to the archive's end), keeping an undo journal, and the
    // open file is read again.
    TResult ReplaceResized(int index, const QString& colourPath, const QString& alphaPath);

    // What importing the pictures in `folder` into the open file would do;
    // nothing is written. The plan of a refused, failed or cancelled call
    // is empty. The file's write lock is taken first and held until
    // WriteImport or DropImport, so that no other writer comes in between.
    // `progress` counts the textures planned (its total is 0: not known);
    // false cancels. Refused, and the file read again, when another
    // program wrote it since it was read.
    TResult PlanImport(const QString& folder, TImportPlan& plan, const TImportChoices& choices = {},
                       const TProgress& progress = {});
    // Writes the plan PlanImport made last, keeping an undo journal, and
    // reads the open file again. `progress` counts the byte ranges written;
    // once begun, the write is not stopped.
    TResult WriteImport(const TImportPlan& plan, const TProgress& progress);
    // The import table's words: what happens to `item`, a reason of the
    // plan (the core's words, its common phrases in the window's
    // language), and the summary that counts every outcome, says why
    // nothing can be written when nothing can, and names the option that
    // would take textures refused for their format.
    QString ImportOutcomeText(const TImportItem& item) const;
    // The formats an import can rewrite textures in: those with an encoder.
    static std::vector<TTexFormat> ImportFormats();
    static QString ImportReasonText(const std::string& reason);
    QString ImportSummary(const TImportPlan& plan) const;
    // Forgets the plan without writing, releasing the write lock.
    void DropImport() { importLock_.reset(); }

    // Textures of the open file whose name or alpha name matches `pattern`
    // (* and ?, case ignored; without either, any name containing it).
    TResult Find(const QString& pattern, std::vector<TFoundTexture>& found) const;

    // Whether a write of this session (replace, import, Change) can still
    // be undone, and how many (at most kUndoHistory).
    bool CanUndo() const { return !journals_.empty(); }
    int UndoCount() const { return int(journals_.size()); }
    // Puts back the bytes of the last write (replace, import, Change) and reads the open
    // file again.
    TResult Undo();

    // One undoable change made by a command of another unit (the rewrite
    // commands, editing in another program): `write` is given the path of
    // a new undo journal (empty when none can be kept) and what it throws
    // becomes the result. It is a write of this session (Writing): refused
    // when the file changed since it was read, and the file is read again
    // and the view told after it. When it is Done, Undo can take it back
    // as `what`.
    TResult Change(const QString& what, const std::function<TResult(const std::string& journal)>& write);
    // Called each time the open file is closed: by Reset, and so by Open.
    void SetClosing(std::function<void()> closing) { closing_ = std::move(closing); }

private:
    struct TJournal {
        QString Path;
        QString What;  // what was changed, for the undo's status text
    };

    // A path for the next write's journal; empty when the folder cannot be made.
    QString NewJournalPath() const;
    // Reads the open file again after a write, keeping the listed entry.
    void Reload();
    // Runs `write` (a command that writes the open file) as a write of this
    // session: refused first when `checkFresh` and the file changed since
    // it was read; then the file is read again, whatever the outcome.
    template <typename TWrite>
    TResult Writing(bool checkFresh, TWrite&& write);
    // The open file and, for an archive with a .dir, that too.
    QStringList WatchedFiles() const;
    // Runs `work` on the session's thread: now when called there, else
    // queued to it (dropped if the session is gone by then).
    void OnSessionThread(std::function<void()> work);
    // After a write of this session: keeps its journal (a change Undo can
    // give back), reads the file again and tells the view.
    void Written(const QString& journal, const QString& what);
    // Reload, then the notice; on the session's thread.
    void ReadAgainAndTell();
    // A write is refused when the file is not what the view shows: the
    // file is read again and the result says so. None when it is fresh.
    std::optional<TResult> RefuseIfChanged();
    // The stamps of the open file's files as they are now.
    std::vector<TFileStamp> CurrentStamps() const;
    // Remembers the files as read and watches them for other programs' writes.
    void Watch();
    void FilesChangedOnDisk();

    TDocument doc_;
    QString openFile_;
    int currentItem_ = -1;
    TViewOptions options_;
    TPreview preview_;
    QString journalFolder_;
    std::vector<TJournal> journals_;
    std::optional<TWriteLock> importLock_;  // held from PlanImport to WriteImport
    TChangeNotice notice_;
    std::vector<TFileStamp> stamps_;         // the open file's files as read
    bool toldOutside_ = false;               // Outside was sent since the last read
    std::atomic<int> writing_ = 0;           // writes of this session under way
    std::unique_ptr<QObject> context_;       // receives the work queued to the session's thread
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::function<void()> closing_;          // told when the open file is closed
};

} // namespace pelmora

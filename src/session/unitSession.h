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

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What the user picked in the Options menu and the alpha check box. Every
// item is off at a first start.
struct TViewOptions {
    bool Stretch = false;       // the preview fills the panel
    bool Information = false;   // the header facts show over the preview
    bool AlphaView = false;     // the preview shows alpha as grey ("Draw Alpha Channel")
    bool AllFormats = false;    // every format with a decoder, not only the basic four
    bool RebuildMips = false;   // replace and import also rebuild the smaller levels
    bool Fit = false;           // the preview fits the panel, keeping its aspect ratio
    bool Zoom = false;          // wheel and Ctrl+plus/minus/0 zoom, dragging pans
    bool Checkerboard = false;  // a checkerboard shows through transparent pixels
    bool PixelInfo = false;     // the pixel under the cursor shows in the status bar
    bool DictFilter = false;    // a filter box above the dictionary list

    bool operator==(const TViewOptions&) const = default;
};

// How a command ended. Refused: the user's input or file was turned down
// (the window's error box, "Ошибка"); Fault: anything else went wrong (the
// application's error box). Message says why; Status, when not empty, is
// what the status bar should say now.
struct TResult {
    enum class TOutcome { Done, Nothing, Refused, Fault };
    TOutcome Outcome = TOutcome::Done;
    QString Message;
    QString Status;

    bool Done() const { return Outcome == TOutcome::Done; }
    bool Failed() const { return Outcome == TOutcome::Refused || Outcome == TOutcome::Fault; }
};

// One texture Find found.
struct TFoundTexture {
    int Item = -1;       // the dictionary list's item holding it
    QString Entry;       // the archive entry; empty for a dictionary file
    int Index = -1;      // the texture's position in its dictionary
    QString Name;
    QString Size;        // "256x128"
    QString Format;      // "DXT1", "32bit", ...
};

// Told how far a long command has come; false asks it to stop.
using TProgress = std::function<bool(int done, int total)>;

class TSession {
public:
    // `journalFolder` keeps the undo journals of this session's writes;
    // empty: the user's cache folder (DefaultJournalFolder).
    explicit TSession(QString journalFolder = {});

    static QString DefaultJournalFolder();

    const TDocument& Document() const { return doc_; }
    // The dictionary or archive opened last, as given to Open.
    const QString& OpenFile() const { return openFile_; }
    // The dictionary list's item whose textures are listed; -1 when none.
    int CurrentItem() const { return currentItem_; }

    const TViewOptions& Options() const { return options_; }
    void SetOptions(const TViewOptions& options);

    // Forgets the open file.
    void Reset();
    // Opens a dictionary or an archive (its first entry too). On a fault
    // the document keeps what was read before it.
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
    // undo journal.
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
    // nothing is written. The plan of a refused or failed call is empty.
    // The file's write lock is taken first and held until WriteImport or
    // DropImport, so that no other writer comes in between.
    TResult PlanImport(const QString& folder, TImportPlan& plan);
    // Writes the plan PlanImport made last, keeping an undo journal, and
    // reads the open file again. `progress` counts the byte ranges written.
    TResult WriteImport(const TImportPlan& plan, const TProgress& progress);
    // Forgets the plan without writing, releasing the write lock.
    void DropImport() { importLock_.reset(); }

    // Textures of the open file whose name or alpha name matches `pattern`
    // (* and ?, case ignored; without either, any name containing it).
    TResult Find(const QString& pattern, std::vector<TFoundTexture>& found) const;

    // Whether a write of this session (replace, import, Change) can still be undone.
    bool CanUndo() const { return !journals_.empty(); }
    // Puts back the bytes of the last write (replace, import, Change) and reads the open
    // file again.
    TResult Undo();

    // One undoable change made by a command of another unit (the rewrite
    // commands, editing in another program): `write` is given the path of
    // a new undo journal (empty when none can be kept) and what it throws
    // becomes the result. When it is Done, Undo can take it back as
    // `what`, and the open file is read again.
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

    TDocument doc_;
    QString openFile_;
    int currentItem_ = -1;
    TViewOptions options_;
    TPreview preview_;
    QString journalFolder_;
    std::vector<TJournal> journals_;
    std::optional<TWriteLock> importLock_;  // held from PlanImport to WriteImport
    std::function<void()> closing_;
};

} // namespace pelmora

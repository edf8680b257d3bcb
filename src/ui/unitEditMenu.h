#pragma once
// The Edit menu of the main window: what the command line writes, the
// window writes too (add, remove, rename, another format, a new dictionary
// from a folder, compact), and textures edited in another program. Each
// command gathers its input in a dialog, lets the session's rewrite
// commands (unitSessionRewrite) or editing (unitExternalEdit) do the work,
// and shows the result as the window's other commands do; every write is
// undone by Undo Last Change.

#include "session/unitExternalEdit.h"
#include "session/unitSessionRewrite.h"

#include <QObject>

class QMenu;
class TfmMain;

class TEditMenu : public QObject {
    Q_OBJECT

public:
    // Builds the menu into `window`'s menu bar, before its Help menu.
    explicit TEditMenu(TfmMain& window);

    void AddTexture();
    void RemoveTexture();
    void RenameTexture();
    void ChangeFormat();
    void NewDictionary();
    void CompactArchive();
    // Opens each selected texture in the chosen program (the desktop's own
    // for PNG until one is chosen) and takes back each save of it.
    void EditOutside();
    // Asks for the program EditOutside runs, and remembers it.
    void ChooseEditProgram();

private:
    void CreateMenu();
    // The one texture selected, or -1 (and nothing to do).
    int SelectedTexture() const;
    // Shows a write's result, and the file as it is now after it.
    void ShowWrite(const pelmora::TResult& result);
    // A save taken from the other program: refusals go to the status bar,
    // as saves come one after another and must not pile up boxes.
    void ShowTaken(const pelmora::TResult& result);

    TfmMain& window_;
    pelmora::TSessionRewrite rewrite_;
    pelmora::TExternalEdit edit_;
};

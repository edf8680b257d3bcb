#pragma once
// Long commands off the interface thread: the work runs on a thread of its
// own while a progress dialog shows how far it has come, and the window
// keeps repainting. Only the work touches its thread; the dialog and every
// widget stay on the interface thread.

#include "session/unitSession.h"

#include <QString>

#include <functional>

class QWidget;

struct TBackgroundTask {
    QString Title;            // the progress dialog's caption
    QString Label;            // what it says is being done
    bool Cancellable = false; // a Cancel button, which makes the progress callback answer false
    // The work, given the progress callback (a total of 0: not known).
    std::function<pelmora::TResult(const pelmora::TProgress&)> Work;
};

// Runs `task` and returns its result once it is done, the events of the
// interface handled meanwhile (the dialog is modal to `parent`).
pelmora::TResult RunInBackground(QWidget* parent, const TBackgroundTask& task);

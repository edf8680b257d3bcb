/*
 * Runs a task's work on a new QThread while a local event loop keeps the interface responsive. The
 * worker stores its counts in atomics through the progress callback, and a timer on the interface
 * thread copies them into a window-modal progress dialog. Cancelling only sets a flag that the
 * callback returns, so the work has to stop by itself.
 */
#include "ui/unitBackground.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// How often the dialog shows the worker's count: often enough to look
// live, rarely enough to cost nothing.
constexpr int kRefreshMs = 50;

QString Tr(const char* text) { return QCoreApplication::translate("TfmMain", text); }

} // namespace

pelmora::TResult RunInBackground(QWidget* parent, const TBackgroundTask& task)
{
    // These are atomics because the worker writes them while the timer reads them on the interface
    // thread.
    std::atomic<int> done = 0, total = 0;
    std::atomic<bool> cancelled = false;
    const pelmora::TProgress progress = [&](int now, int of) {
        done = now;
        total = of;
        return !cancelled;
    };

    // An empty button text hides the Cancel button, and a range of 0 to 0 shows a busy bar until a
    // total arrives.
    QProgressDialog dialog(task.Label, task.Cancellable ? Tr(QT_TRANSLATE_NOOP("TfmMain", "Отмена")) : QString(), 0, 0, parent);
    dialog.setWindowTitle(task.Title);
    dialog.setWindowModality(Qt::WindowModal);
    // Auto reset and auto close are off, so reaching the maximum does not hide the dialog before
    // the work returns.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    // A dialog without a Cancel button still closes on Escape: ignore that.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        if (task.Cancellable) {
            cancelled = true;
            dialog.setLabelText(Tr(QT_TRANSLATE_NOOP("TfmMain", "Отмена…")));
        }
    });

    pelmora::TResult result;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            result = task.Work(progress);
        } catch (const std::exception& error) {
            // A thrown exception becomes a Fault result carrying its message, instead of escaping
            // the thread.
            result = {pelmora::TResult::TOutcome::Fault, QString::fromUtf8(error.what()), {}};
        }
    }));
    QEventLoop loop;
    // The worker thread emits finished, so quit reaches the loop on the interface thread and ends
    // exec once the work returns.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
        // A total of 0 leaves the range at 0 to 0, the busy bar; a value is set only once a total
        // is known.
        dialog.setMaximum(total);
        if (total > 0) dialog.setValue(done);
    });
    refresh.start(kRefreshMs);
    dialog.show();
    worker->start();
    loop.exec();
    // Waits for the thread to end fully before the locals its lambda captured by reference go out
    // of scope.
    worker->wait();
    return result;
}

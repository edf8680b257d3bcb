// Long work off the interface thread: it runs elsewhere, the interface's
// events are handled meanwhile, and Cancel reaches the work.

#include "ui/unitBackground.h"

#include "uiTestHelpers.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(RunInBackground, WorkRunsOffTheInterfaceThreadWhileTheInterfaceLivesAndCancelStopsIt)
{
    QWidget window;
    QString title;
    // Armed before the work starts, because the progress dialog is modal: its own event loop fires
    // the polling timer, which finds the dialog and presses its first push button, the one the
    // test expects to cancel.
    AnswerModal([&](QWidget* modal) {
        title = modal->windowTitle();
        modal->findChild<QPushButton*>()->click();
    });
    int ticks = 0;
    // Ticks on the interface thread every millisecond; a count above zero at the end shows the
    // interface's event loop kept running while the work ran.
    QTimer interfaceTimer;
    QObject::connect(&interfaceTimer, &QTimer::timeout, [&] { ++ticks; });
    interfaceTimer.start(1);
    bool elsewhere = false;
    const pelmora::TResult result = RunInBackground(&window, {QStringLiteral("Экспорт"), QStringLiteral("…"), true,
                                                              [&](const pelmora::TProgress& progress) {
                                                                  elsewhere = QThread::currentThread() != window.thread();
                                                                  for (int i = 0; i < 10000; ++i) {
                                                                      // A false return from the progress callback is how
                                                                      // cancel reaches the work; it then returns a Nothing
                                                                      // result whose status text the test expects back
                                                                      // unchanged, long before the 10000 steps of 1 ms
                                                                      // would end.
                                                                      if (!progress(i, 10000))
                                                                          return pelmora::TResult{pelmora::TResult::TOutcome::Nothing, {}, QStringLiteral("stopped")};
                                                                      QThread::msleep(1);
                                                                  }
                                                                  return pelmora::TResult{};
                                                              }});
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(result.Status, QStringLiteral("stopped"));
    EXPECT_EQ(title, QStringLiteral("Экспорт"));
    EXPECT_GT(ticks, 0);
}

} // namespace

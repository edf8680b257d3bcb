#pragma once
// Helpers shared by the widget tests: answering real modal dialogs and
// catching the web addresses the window asks the system to open.

#include <QApplication>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

// Calls `answer` with the next modal dialog as soon as it is shown (the
// next one named `name`, when given: a progress dialog may come first). The
// dialog's own event loop runs the check, so a test can drive a real box.
inline void AnswerModal(std::function<void(QWidget*)> answer, const QString& name = {})
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, name] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (name.isEmpty() || modal->objectName() == name)) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Forgets everything the window remembered, so that the next window starts
// as on a first start. The settings live in the tests' scratch folder.
inline void ForgetPreferences()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("pelmora")).clear();
}

// Stands in for the system browser while it lives: records every https
// address handed to QDesktopServices::openUrl.
class TUrlRecorder : public QObject {
    Q_OBJECT

public:
    TUrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    ~TUrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};

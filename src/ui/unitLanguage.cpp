/*
 * Keeps one translator for the whole run and installs or removes the English translation with it;
 * InUse records which language the texts are in.
 */
#include "ui/unitLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

namespace TLanguage {

namespace {

QTranslator& Translator()
{
    static QTranslator translator;
    return translator;
}

QString InUse = Russian;

} // namespace

bool Use(const QString& language)
{
    QTranslator& translator = Translator();
    // The translator is removed first, so a switch back or a failed load leaves the Russian texts
    // in place.
    QCoreApplication::removeTranslator(&translator);
    InUse = Russian;
    if (language != English)
        return true;
    // Built in by qt_add_translations under this prefix.
    if (!translator.load(QStringLiteral(":/i18n/pelmora_en.qm")) || !QCoreApplication::installTranslator(&translator))
        return false;
    InUse = English;
    return true;
}

QString Current() { return InUse; }

} // namespace TLanguage

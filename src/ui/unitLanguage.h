#pragma once
// The language of the window's menus and dialog boxes. The window is written
// in Russian; an English translation, compiled from translations/*.ts at
// build time and built into the program, replaces those texts on request.
// Texts the window already shows in English are not translated.

#include <QString>

namespace TLanguage {

inline const QString Russian = QStringLiteral("ru");
inline const QString English = QStringLiteral("en");

// Makes `language` the language of the whole application: English installs
// the translation, anything else removes it. Every widget gets a
// LanguageChange event and retranslates itself. False when the English
// translation could not be loaded (the window then stays Russian).
bool Use(const QString& language);

// The language in use: Russian or English.
QString Current();

} // namespace TLanguage

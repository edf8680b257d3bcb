#pragma once
// What the session's units share in turning the core's texts and paths
// into the window's and back.

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

namespace pelmora::sessiontext {

// The session's texts are the window's: translated in its context.
inline QString Tr(const char* text) { return QCoreApplication::translate("TfmMain", text); }

// Paths travel to the core as the bytes the file system uses.
inline std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Names read from files are 8-bit strings, shown as ISO 8859-1.
inline QString FromFile(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// `text` followed by each of `lists`' lines (a write's notes, then its
// warnings), "; " between them.
inline QString WithLines(QString text, std::initializer_list<const std::vector<std::string>*> lists)
{
    for (const std::vector<std::string>* lines : lists)
        for (const std::string& line : *lines) text += QStringLiteral("; ") + QString::fromUtf8(line.c_str());
    return text;
}

} // namespace pelmora::sessiontext

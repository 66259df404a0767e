/*
 * GoogleTest finds the PrintTo overloads by the type of their argument and calls them when a
 * comparison fails, and the overload for strings hands each run to the one for attributes.
 */
#pragma once
// Readable failure output for AttributedString values and access to the rich-text fixture files.
#include "TavrelinKit/AttributedString.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <ostream>

// Prints only what is set, so default attributes appear as [] and bold ones as [bold ].
inline void PrintTo(const TextAttributes &a, std::ostream *os)
{
    *os << '[';
    if (!a.fontFamily.isEmpty())
        *os << "font=" << a.fontFamily.toStdString() << ' ';
    // A size of zero or less counts as not set.
    if (a.pointSize > 0)
        *os << "size=" << a.pointSize << ' ';
    if (a.bold)
        *os << "bold ";
    if (a.italic)
        *os << "italic ";
    if (a.underline)
        *os << "underline ";
    if (a.strikethrough)
        *os << "strike ";
    if (a.foregroundColor.isValid())
        *os << "fg=" << a.foregroundColor.name().toStdString() << ' ';
    if (a.backgroundColor.isValid())
        *os << "bg=" << a.backgroundColor.name().toStdString() << ' ';
    if (!a.link.isEmpty())
        *os << "link=" << a.link.toStdString() << ' ';
    *os << ']';
}

// Each run is quoted before its attributes, so a wrong boundary is visible in the output.
inline void PrintTo(const AttributedString &s, std::ostream *os)
{
    for (const AttributedString::Run &run : s.runs()) {
        *os << '"' << s.text().mid(run.start, run.length).toStdString() << '"';
        PrintTo(run.attributes, os);
    }
    if (s.isEmpty())
        *os << "(empty)";
}

// The fixtures live beside this header in the source tree.
inline QByteArray rtfFixture(const char *name)
{
    const QString folder = QStringLiteral(TAVRELIN_TESTS_DIR "/TavrelinKit/fixtures/rtf/");
    QFile file(folder + QString::fromUtf8(name));
    // A fixture that can't be opened gives empty bytes, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

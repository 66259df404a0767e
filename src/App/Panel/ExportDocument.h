#pragma once
// The text file the list table exports: exactly the UTF-8 bytes of its text, no byte-order mark, nothing added.
#include <QString>
#include <optional>

struct ExportDocument
{
    QString text;

    // The file's text, ill-formed UTF-8 replaced; none when it cannot be read.
    static std::optional<ExportDocument> read(const QString &path);
    // Replaces the file as a whole or not at all; the reason when it failed.
    std::optional<QString> write(const QString &path) const;
};

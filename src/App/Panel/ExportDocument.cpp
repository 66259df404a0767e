/*
 * Moves a whole text between memory and a UTF-8 file in one call, with failure told through the
 * returned optional.
 */
#include "App/Panel/ExportDocument.h"

#include <QFile>
#include <QSaveFile>

std::optional<ExportDocument> ExportDocument::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ExportDocument{QString::fromUtf8(file.readAll())};
}

std::optional<QString> ExportDocument::write(const QString &path) const
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting, which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

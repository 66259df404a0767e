// One pasteboard type (a uniform type identifier) with its bytes.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

struct PasteItemDataStruct
{
    QString type;
    QByteArray data;

    friend bool operator==(const PasteItemDataStruct &, const PasteItemDataStruct &) = default;
};

Q_DECLARE_METATYPE(PasteItemDataStruct)

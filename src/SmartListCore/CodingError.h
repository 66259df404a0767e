#pragma once

#include <QString>
#include <QStringList>

// Why a rule could not be read from or written to its JSON form, and where in the document.
struct CodingError
{
    enum class Kind
    {
        typeMismatch,
        valueNotFound,
        keyNotFound,
        dataCorrupted,
        invalidValue,
    };

    Kind kind = Kind::dataCorrupted;
    QStringList codingPath;
    QString debugDescription;
};

#pragma once

#include <QHashFunctions>
#include <QString>

// One content-type choice of the rule editor: a uniform type identifier and the text shown for it.
struct ContentType
{
    QString uniformType;
    QString description;

    friend bool operator==(const ContentType &, const ContentType &) = default;
};

inline size_t qHash(const ContentType &type, size_t seed = 0)
{
    return qHashMulti(seed, type.uniformType, type.description);
}

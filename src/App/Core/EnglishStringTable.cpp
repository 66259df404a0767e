/*
 * Loads the string table from the built-in resource and keeps it in a static only after success,
 * so a failed install can be tried again.
 */
#include "App/Core/EnglishStringTable.h"

#include <QCoreApplication>
#include <QTranslator>

bool EnglishStringTable::install()
{
    static QTranslator *strings = nullptr;
    if (strings)
        return true;
    auto *table = new QTranslator(QCoreApplication::instance());
    if (!table->load(QStringLiteral(":/i18n/tavrelin_en.qm"))) {
        delete table;
        return false;
    }
    QCoreApplication::installTranslator(table);
    strings = table;
    return true;
}

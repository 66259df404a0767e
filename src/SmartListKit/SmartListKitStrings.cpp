#include "SmartListKit/SmartListKitStrings.h"

#include <QTranslator>

namespace {
const QTranslator &moduleTable()
{
    // Made once, on the first lookup; a function-local static is safe when two threads ask at once.
    static const QTranslator *table = [] {
        auto *translator = new QTranslator;
        if (!translator->load(QStringLiteral(":/smartlistkit/smartlistkit_en.qm")))
            qFatal("unable to find the string table of SmartListKit");
        return translator;
    }();
    return *table;
}
} // namespace

QString smartListKitText(const char *key)
{
    const QString text = moduleTable().translate(nullptr, key);
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

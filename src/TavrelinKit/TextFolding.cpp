#include "TavrelinKit/TextFolding.h"

#include <QTextBoundaryFinder>

QString TextFolding::fold(const QString &text, Predicate::ComparisonOptions options)
{
    if (text.isNull())
        return text;
    QString result;
    if (options & Predicate::DiacriticInsensitive) {
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        result.reserve(decomposed.size());
        for (const QChar c : decomposed) {
            const QChar::Category category = c.category();
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
                result.append(c);
        }
        result = result.normalized(QString::NormalizationForm_C);
    } else {
        result = text.normalized(QString::NormalizationForm_C);
    }
    if (options & Predicate::CaseInsensitive)
        result = result.toCaseFolded();
    return result;
}

qint64 TextFolding::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

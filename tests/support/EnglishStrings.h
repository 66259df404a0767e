#pragma once
// The program's English string table read from its source (.ts), for tests that check shown texts; install it
// with QCoreApplication::installTranslator for the test's duration.
#include <QFile>
#include <QHash>
#include <QTranslator>
#include <QXmlStreamReader>

class EnglishStrings : public QTranslator
{
public:
    EnglishStrings()
    {
        QFile file(QStringLiteral(TAVRELIN_TESTS_DIR "/../resources/translations/tavrelin_en.ts"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        QXmlStreamReader xml(&file);
        QString id;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"message")
                id = xml.attributes().value(QLatin1String("id")).toString();
            else if (xml.name() == u"source" && !id.isEmpty())
                m_texts.insert(id.toUtf8(), xml.readElementText());
        }
    }
    bool isEmpty() const override { return m_texts.isEmpty(); }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return m_texts.value(QByteArray(sourceText));
    }

private:
    QHash<QByteArray, QString> m_texts;
};

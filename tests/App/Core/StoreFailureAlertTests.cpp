// The alert of a store that cannot be used: its whole heading, the store's path and the reason, and the offer
// of a new history that only the user's choice carries out.
#include "App/Core/StoreFailureAlert.h"
#include "TavrelinKit/StoreError.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {
// The English string table as the program loads it, read from its source.
class EnglishStrings : public QTranslator
{
public:
    // Walks the file once, remembering the id of the last message tag and storing the text of the
    // translation tag that follows it. This relies on a message carrying its id as an attribute
    // and on the translation coming after the message's start tag. A file that does not open
    // leaves the table empty, which the first test catches through isEmpty().
    EnglishStrings()
    {
        QFile file(QStringLiteral(TAVRELIN_TESTS_DIR "/../resources/translations/tavrelin_en.ts"));
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader xml(&file);
        QString id;
        while (!xml.atEnd()) {
            // End tags, white space and comments are skipped here. Malformed XML also ends the
            // loop, since atEnd() turns true after a parse error.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"message")
                id = xml.attributes().value(QStringLiteral("id")).toString();
            else if (xml.name() == u"translation")
                m_texts.insert(id, xml.readElementText());
        }
    }
    bool isEmpty() const override { return m_texts.isEmpty(); }
    // Qt hands over the id as the source text for id-based strings, so the lookup ignores the
    // context, the disambiguation and the count. An unknown id gives a null string.
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return m_texts.value(QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> m_texts;
};

class StoreFailureAlertTest : public ::testing::Test
{
protected:
    void SetUp() override { QCoreApplication::installTranslator(&strings); }
    // The translator is removed while the fixture still owns it. Alerts are top-level windows
    // found by their object name, and deleting the leftovers keeps one test's alert out of the
    // next.
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&strings);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String(StoreFailureAlert::objectName))
                delete window;
    }

    // Gives null when the alert has no such button, so a caller has to check before clicking.
    static QAbstractButton *startAnewButton(QMessageBox *alert)
    {
        return alert->findChild<QAbstractButton *>(QLatin1String(StoreFailureAlert::startAnewButtonName));
    }

    EnglishStrings strings;
    const QString path = QStringLiteral("/home/someone/.local/share/tavrelin/Tavrelin.sqlite");
    const StoreError error{StoreError::Damaged, QStringLiteral("The store file is damaged: page 7 is wrong.")};
};
} // namespace

TEST_F(StoreFailureAlertTest, ShowsItsWholeHeadingThePathAndTheReason)
{
    ASSERT_FALSE(strings.isEmpty());
    QMessageBox *alert = StoreFailureAlert::show(error, path, {});
    // The heading is the alert's text, which wraps, not its window title, which a window manager cuts.
    EXPECT_EQ(alert->text(), QStringLiteral("Tavrelin Cannot Open Its Clipboard History"));
    EXPECT_TRUE(alert->informativeText().contains(path)) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains(error.message()));
    ASSERT_NE(startAnewButton(alert), nullptr);
    EXPECT_NE(static_cast<QAbstractButton *>(alert->defaultButton()), startAnewButton(alert))
        << "Return must not move the store aside";
}

TEST_F(StoreFailureAlertTest, OnlyTheStartAnewChoiceStartsANewHistoryAndOneAlertIsOpenAtATime)
{
    int startedAnew = 0;
    // QPointer turns null by itself if closing the alert deletes it, so the test can look at the
    // pointer afterwards.
    QPointer<QMessageBox> first = StoreFailureAlert::show(error, path, [&] { ++startedAnew; });
    first->escapeButton()->click();
    // Handles whatever the click queued, so a callback that runs late is counted before the check.
    QApplication::processEvents();
    EXPECT_EQ(startedAnew, 0);

    QPointer<QMessageBox> second = StoreFailureAlert::show(error, path, [&] { ++startedAnew; });
    QPointer<QMessageBox> third = StoreFailureAlert::show(error, path, [&] { ++startedAnew; });
    QApplication::processEvents();
    // Either outcome passes: the replaced alert may be deleted or just hidden.
    EXPECT_TRUE(!second || !second->isVisible()) << "a newer alert replaces the open one";
    // The count goes from 0 to 1 here, which also shows that the callbacks of the first two alerts
    // never ran.
    startAnewButton(third)->click();
    EXPECT_EQ(startedAnew, 1);
}

// A store with lists, settings in memory, a fake clock and the shared panel state, for tests of the lists bar;
// modal dialogs are answered by a scripted user.
#pragma once

#include "../Panel/PanelWindowFixture.h"
#include "App/Lists/PasteListModel.h"
#include "App/Lists/PasteListViewController.h"
#include "App/Panel/PanelSlots.h"
#include "TavrelinKit/PasteList.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <sqlite3.h>

class ListsBarFixture : public PanelWindowFixture
{
public:
    struct ListSeed
    {
        QString name;
        qint16 listType = PasteList::normalListType;
        qint16 sortWeight = 0;
    };

protected:
    // Saves the lists in one save, in the order given, as another context of the program would.
    void seedLists(const QList<ListSeed> &lists)
    {
        runTask([&](ManagedObjectContext *context) {
            for (const ListSeed &seed : lists) {
                auto *list = new PasteList(context);
                list->setName(seed.name);
                list->setListType(seed.listType);
                list->setListStyle(1);
                list->setSortWeight(seed.sortWeight);
                list->markModified();
            }
            context->save();
        });
        settle();
    }
    // All, B, C in bar order.
    void seedThreeLists()
    {
        seedLists({{QStringLiteral("All"), PasteList::allListType, -1}, {QStringLiteral("B")}, {QStringLiteral("C")}});
    }

    std::unique_ptr<PasteListViewController> makeBar()
    {
        auto bar = std::make_unique<PasteListViewController>(&viewModel, viewContext());
        bar->resize(360, listsBarHeight);
        settle();
        return bar;
    }

    // Another connection makes the store refuse every new list from now on.
    bool refuseNewLists()
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(storePath().toUtf8().constData(), &db) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(db, 5000);
        const int result = sqlite3_exec(db,
                                        "CREATE TRIGGER refuseNewLists BEFORE INSERT ON PasteList "
                                        "BEGIN SELECT RAISE(ABORT, 'no new lists'); END;",
                                        nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return result == SQLITE_OK;
    }

    PasteList *listNamed(const QString &name) { return PasteList::fetchList(name, viewContext()); }
    QList<PasteList *> storedLists() { return viewContext()->fetch<PasteList>(PasteList::listFetchRequest()); }

    // One answer of the scripted user: the dialog it expects (by object name), the text to type into the name
    // field (none: leave it) and the button to press.
    struct Answer
    {
        QString dialog;
        std::optional<QString> text;
        QString button;
    };
    // Answers the modal dialogs that come up, in order, and records the names of all that did.
    void answerDialogs(QList<Answer> answers)
    {
        m_answers = std::move(answers);
        m_seenDialogs.clear();
        if (!m_answerTimer) {
            m_answerTimer = std::make_unique<QTimer>();
            m_answerTimer->setInterval(5);
            QObject::connect(m_answerTimer.get(), &QTimer::timeout, [this] { answerModal(); });
        }
        m_answerTimer->start();
    }
    QStringList seenDialogs() const { return m_seenDialogs; }

private:
    void answerModal()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_handled == modal)
            return;
        m_handled = modal;
        m_seenDialogs << modal->objectName();
        if (m_answers.isEmpty()) {
            // An unexpected dialog: close it, so the test goes on and reports it.
            modal->close();
            return;
        }
        const Answer answer = m_answers.takeFirst();
        if (answer.text)
            if (auto *field = modal->findChild<QLineEdit *>(QStringLiteral("listName")))
                field->setText(*answer.text);
        auto *button = modal->findChild<QPushButton *>(answer.button);
        if (!button) {
            // QMessageBox's standard OK button has no name of its own.
            for (QPushButton *candidate : modal->findChildren<QPushButton *>())
                if (!candidate->objectName().startsWith(QStringLiteral("qt_")))
                    button = candidate;
        }
        if (button)
            QTimer::singleShot(0, button, &QPushButton::click);
        else
            modal->close();
    }

    QList<Answer> m_answers;
    QStringList m_seenDialogs;
    QPointer<QWidget> m_handled;
    std::unique_ptr<QTimer> m_answerTimer;
};

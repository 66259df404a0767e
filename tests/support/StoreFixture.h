// A fixture for store tests: a PersistenceController on a fresh store file in a private folder, and helpers
// that run work on task contexts and let the main queue deliver merges.
#pragma once

#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QVariantList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QStrings and ids in test failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const ObjectID &id, std::ostream *out)
{
    *out << id.toString().toStdString();
}

class StoreFixture : public ::testing::Test
{
public:
    // An item with text, inserted but not saved.
    static PasteItem *makeItem(ManagedObjectContext *context, const QString &text, const QDateTime &timestamp);
    // The time of the n-th test item, a second apart.
    static QDateTime at(int second);
    // Runs the block on a new task context and waits until it has finished; failures reach the caller. What the
    // task posts to the main queue stays there.
    static void performAndWait(PersistenceController &store, const std::function<void(ManagedObjectContext *)> &block);

protected:
    void SetUp() override;
    void TearDown() override;

    QString storePath() const { return m_folder.path() + QStringLiteral("/store/Tavrelin.sqlite"); }
    PersistenceController &store() { return *m_store; }
    ManagedObjectContext *viewContext() { return m_store->viewContext(); }

    // A second controller on the same file, standing for another process.
    std::unique_ptr<PersistenceController> openSecondController();
    // Runs SQL statements on a plain SQLite connection to the store file, as another program writing to it would
    // (with the tokenizer the search index's triggers need), and gives the rows of the last one.
    QList<QVariantList> onPlainConnection(const QString &sql) const;

    // As performAndWait, then lets the main queue deliver what the task posted.
    static void runTask(PersistenceController &store, const std::function<void(ManagedObjectContext *)> &block);
    void runTask(const std::function<void(ManagedObjectContext *)> &block) { runTask(*m_store, block); }
    // Delivers what the main queue holds (merges, completions) until nothing is left.
    static void drainMainQueue();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<PersistenceController> m_store;
};

// Texts bound to a statement: a trigger that reads a large bound text as text reads it in place, and a text
// with a zero byte inside is stored whole.
#include "TavrelinKit/StoreConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
class BoundText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        connection = std::make_unique<StoreConnection>(folder.filePath(QStringLiteral("bind.sqlite")),
                                                       StoreConnection::ReadWrite);
        connection->execute(QStringLiteral(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, body TEXT); CREATE TABLE head (item INTEGER, start TEXT); "
            "CREATE TRIGGER item_head AFTER INSERT ON item BEGIN "
            "INSERT INTO head VALUES (new.id, substr(new.body, 1, 8)); END"));
    }

    QTemporaryDir folder;
    std::unique_ptr<StoreConnection> connection;
};
} // namespace

TEST_F(BoundText, ATriggerReadsALargeBoundTextWhereItIs)
{
    const QByteArray body(32 << 20, 'a');
    sqlite3_memory_highwater(1);
    const sqlite3_int64 before = sqlite3_memory_used();
    StoreStatement insert = connection->prepare(QStringLiteral("INSERT INTO item (body) VALUES (?)"));
    insert.bind(1, QString::fromLatin1(body));
    insert.run();
    // SQLite's record of the row is one copy; a second one would be the text made zero-terminated for the trigger.
    EXPECT_LT(sqlite3_memory_highwater(0) - before, sqlite3_int64(48) << 20);
    EXPECT_EQ(connection->queryInt(QStringLiteral("SELECT length(body) FROM item")), body.size());
    EXPECT_EQ(connection->queryInt(QStringLiteral("SELECT count(*) FROM head WHERE start = 'aaaaaaaa'")), 1);
}

TEST_F(BoundText, ATextWithAZeroByteInsideIsStoredWhole)
{
    const QString body = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    StoreStatement insert = connection->prepare(QStringLiteral("INSERT INTO item (body) VALUES (?)"));
    insert.bind(1, body);
    insert.run();
    StoreStatement read = connection->prepare(QStringLiteral("SELECT body FROM item"));
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.text(0), body);
}

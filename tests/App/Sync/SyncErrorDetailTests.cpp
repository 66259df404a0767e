// Turning a sync failure into the title, message and kind the user sees: the order in which codes are tested, codes
// found among the items of a partial or batch failure, and errors of no known kind.
#include "App/Sync/SyncErrorDetail.h"
#include "support/EnglishStrings.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using Type = SyncErrorDetail::ErrorType;

// Makes an error with the outer code given and one item error for each code in the list. The items
// get numbered names, item-1, item-2 and so on, because two equal record ids would share one place
// in the hash. So batch(2, {27, 25}) holds 27 under item-1 and 25 under item-2. A QHash has no
// fixed order, so an expected result cannot rest on which item comes first.
CKError batch(int code, const QList<int> &itemCodes)
{
    CKError error(code, QStringLiteral("batch"));
    QHash<CKRecordID, CKError> items;
    int n = 0;
    for (int itemCode : itemCodes)
        items.insert(CKRecordID{QStringLiteral("item-%1").arg(++n), CKRecordZoneID{}}, CKError(itemCode));
    error.setPartialErrorsByItemID(items);
    return error;
}

// One row of the table: the failure to describe and what must come of it. Texts are given by their
// ids, since the table is built before SetUp installs the translator that turns ids into English.
struct DetailCase
{
    const char *name;
    CKError error;
    Type type;
    const char *titleKey;
    const char *messageKey; // none: the error's own description
};

class SyncErrorDetailTest : public testing::TestWithParam<DetailCase>
{
protected:
    // qtTrId looks in the translators installed at the time of the call, so the strings must be in
    // place before the detail is made.
    void SetUp() override { QCoreApplication::installTranslator(&strings); }
    void TearDown() override { QCoreApplication::removeTranslator(&strings); }
    EnglishStrings strings;
};

TEST_P(SyncErrorDetailTest, DescribesTheFailure)
{
    const DetailCase &c = GetParam();
    const SyncErrorDetail detail = syncErrorDetail(c.error);
    EXPECT_EQ(detail.errorType, c.type);
    EXPECT_EQ(detail.title, qtTrId(c.titleKey));
    EXPECT_EQ(detail.message, c.messageKey ? qtTrId(c.messageKey) : c.error.localizedDescription());
    // qtTrId answers the id itself when it finds no text. The comparison above would then hold
    // with the id on both sides, so a missing translation shows only here.
    EXPECT_NE(detail.message, QString::fromLatin1(c.messageKey ? c.messageKey : "")) << "a text is missing";
}

// The quotaBeforeTooLarge row lists 27 before 25 and still expects quotaExceeded, so the kind
// follows the order in which codes are tested and not the order of the items. The rows with a null
// key expect the title to stay translated while the message is the error's own description. Each
// name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, SyncErrorDetailTest,
    testing::Values(
        DetailCase{"notAuthenticated", CKError(9), Type::notAuthenticated, "sync.sync-failed-title",
                   "sync.cloudkit-need-authenticated"},
        DetailCase{"quota", CKError(25), Type::quotaExceeded, "sync.sync-failed-title", "sync.icloud-storage-is-full"},
        DetailCase{"zoneDeleted", CKError(28), Type::userDeletedZone, "sync.icloud-purge.ask-to-sync",
                   "sync.icloud-purge.choose-options"},
        DetailCase{"tooLarge", CKError(27), Type::limitExceeded, "sync.sync-failed-title", "sync.cloudkit-large-item"},
        DetailCase{"accountUnavailable", CKError(36), Type::accountTemporarilyUnavailable, "sync.sync-failed-title",
                   "sync.account-temporarily-unavailable"},
        DetailCase{"quotaBeforeTooLargeInOnePartialFailure", batch(2, {27, 25}), Type::quotaExceeded,
                   "sync.sync-failed-title", "sync.icloud-storage-is-full"},
        DetailCase{"notAuthenticatedInAFailedBatch", batch(22, {4, 9}), Type::notAuthenticated,
                   "sync.sync-failed-title", "sync.cloudkit-need-authenticated"},
        DetailCase{"networkOnlyItems", batch(2, {4, 3}), Type::other, "sync.sync-failed-title", nullptr},
        DetailCase{"codeOfNoKnownKind", CKError(15, QStringLiteral("rejected")), Type::other, "sync.sync-failed-title",
                   nullptr},
        // Items are looked at one level deep only, and only for partial and batch failures.
        DetailCase{"itemsOfAnotherCodeAreNotRead", batch(4, {25}), Type::other, "sync.sync-failed-title", nullptr}),
    [](const testing::TestParamInfo<DetailCase> &info) { return std::string(info.param.name); });

TEST(SyncErrorDetail, AnErrorFromOutsideTheCloudIsShownByItsDescription)
{
    const SyncErrorDetail detail = syncErrorDetail(QStringLiteral("The store could not be saved"));
    EXPECT_EQ(detail.errorType, Type::other);
    EXPECT_EQ(detail.message, QStringLiteral("The store could not be saved"));
}

// Both details come from the same code, so an id worked out from the error alone would be equal
// and fail here.
TEST(SyncErrorDetail, EveryDescriptionHasItsOwnId)
{
    const SyncErrorDetail first = syncErrorDetail(CKError(25));
    const SyncErrorDetail second = syncErrorDetail(CKError(25));
    EXPECT_FALSE(first.id.isEmpty());
    EXPECT_NE(first.id, second.id);
}

} // namespace

// The item inspector over a real store: the inspection text, Copy as Base64 and the feedback mail it sends.
#include "../Core/DelegateTestSettings.h"
#include "App/Panel/PasteItemDebugViewController.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "support/FakeClock.h"
#include "support/FakePasteboard.h"
#include "support/RecordingXdgEmail.h"
#include "support/StoreFixture.h"

#include <QPushButton>
#include <QTextEdit>

namespace {

// The two data attributes the inspector's copy button chooses between. An empty array stands for
// an attribute without data.
struct ItemSeed
{
    QByteArray rtf;
    QByteArray thumbnail;
};

class InspectorTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The in-memory settings go into the platform before a test builds an inspector.
        useSettingsInMemory(platform);
        auto fake = std::make_unique<FakePasteboard>();
        // The platform takes ownership of the fake below. This plain pointer lets the tests fill
        // and read it, and is valid as long as the platform keeps the fake.
        pasteboard = fake.get();
        platform.setGeneralPasteboard(std::move(fake));
    }

    // Stores an item with the text "hello" and answers the view context's own object for it. With
    // withApp it also gets an application, so that the app relationship is not nil.
    PasteItem *seed(const ItemSeed &seed, bool withApp = false)
    {
        ObjectID id;
        runTask([&](ManagedObjectContext *context) {
            PasteItem *item = makeItem(context, QStringLiteral("hello"), at(1));
            item->setRtfData(seed.rtf);
            item->setThumbnailImage(seed.thumbnail);
            if (withApp) {
                auto *app = new Application(context);
                app->setBundleID(QStringLiteral("org.example.Editor"));
                item->setApp(app);
            }
            context->save();
            // Only the id leaves the task, taken after the save. The item itself belongs to the
            // task's context, so the view context looks up its own object by this id.
            id = item->objectID();
        });
        return viewContext()->existingObject<PasteItem>(id);
    }

    std::unique_ptr<PasteItemDebugViewController> inspect(PasteItem *item)
    {
        auto inspector = std::make_unique<PasteItemDebugViewController>();
        // The item is set first, so the view loads with it already in place.
        inspector->setPasteItem(item);
        inspector->loadViewIfNeeded();
        return inspector;
    }

    FakeClock clock;
    Platform platform;
    FakePasteboard *pasteboard = nullptr;
};

// The positions of the lines are compared with the order in the entity description, so a new
// attribute in the model is covered without a change here.
TEST_F(InspectorTest, theTextListsEveryAttributeAndRelationshipInTheModelsOrder)
{
    // These are 39 bytes, more than the eight first and four last bytes that the dump shows, so
    // the words in the middle must not appear.
    const QByteArray rtf = "{\\rtf1\\ansi hello there, a longer text}";
    PasteItem *item = seed({rtf, {}}, true);
    const QString text = inspect(item)->textView()->toPlainText();

    EXPECT_TRUE(text.startsWith(item->description() + QStringLiteral("\n\n\nBase Attributes:\n\n")))
        << text.toStdString();
    const qsizetype relations = text.indexOf(QStringLiteral("\n\n\nRelation Attributes:\n\n"));
    ASSERT_GT(relations, 0) << "a blank line after the last attribute line, then two more";
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));

    // Each position found must lie beyond the one before. A missing line gives -1 and fails the
    // same comparison.
    qsizetype previous = 0;
    const EntityDescription &entity = item->entity();
    for (const AttributeDescription &attribute : entity.attributes) {
        // The line break in front keeps a name from matching the end of a longer one.
        const qsizetype at = text.indexOf(QLatin1Char('\n') + attribute.name + QStringLiteral(" = "));
        ASSERT_GT(at, previous) << attribute.name.toStdString();
        EXPECT_LT(at, relations);
        previous = at;
    }
    // previous still holds the last attribute's position, so the relationships must follow all
    // attributes.
    for (const RelationshipDescription &relationship : entity.relationships) {
        const qsizetype at = text.indexOf(QLatin1Char('\n') + relationship.name + QStringLiteral(" = "));
        ASSERT_GT(at, previous) << relationship.name.toStdString();
        previous = at;
    }

    EXPECT_TRUE(text.contains(QStringLiteral("\ntext = hello\n")));
    // The seed sets no title and an empty thumbnail; both must read as nil.
    EXPECT_TRUE(text.contains(QStringLiteral("\ntitle = nil\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nthumbnailImage = nil\n")));
    // "{\rtf1\a" and "ext}" at the ends.
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nrtfData = {length = %1, bytes = 0x7b5c727466315c61 ... 6578747d}\n").arg(rtf.size())));
    EXPECT_FALSE(text.contains(QStringLiteral("longer text"))) << "data is never shown in full";
    EXPECT_TRUE(text.contains(QStringLiteral("\napp = <Application")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nlist = nil\n")));
}

struct CopyCase
{
    const char *name;
    ItemSeed seed;
    std::optional<QByteArray> copied; // none: the pasteboard is left alone
};

class InspectorCopyTest : public InspectorTest, public ::testing::WithParamInterface<CopyCase>
{
};

TEST_P(InspectorCopyTest, copyAsBase64TakesTheRtfElseTheThumbnail)
{
    auto inspector = inspect(seed(GetParam().seed));
    // Known text goes onto the pasteboard first, so a click that copies nothing can be told from
    // one that copies an empty string.
    pasteboard->copyFromOtherApplication(QStringLiteral("public.utf8-plain-text"), "before");

    inspector->copyAsBase64Button()->click();

    const std::optional<QString> onPasteboard = pasteboard->string(QStringLiteral("public.utf8-plain-text"));
    if (!GetParam().copied) {
        EXPECT_EQ(onPasteboard, QStringLiteral("before"));
        return;
    }
    ASSERT_TRUE(onPasteboard);
    EXPECT_FALSE(onPasteboard->contains(QLatin1Char('\n')));
    // With this option a single character outside Base64 makes the decoding fail, where the
    // default would skip it and hide the error.
    EXPECT_EQ(QByteArray::fromBase64(onPasteboard->toLatin1(), QByteArray::AbortOnBase64DecodingErrors),
              *GetParam().copied);
}

// The bytes 0xe9 are not valid UTF-8 here, so a detour through UTF-8 text would change them and
// fail the comparison.
const QByteArray rtfBytes("{\\rtf1 r\xe9sum\xe9}");
// The length is given because the data holds zero bytes: without it the array would end after the
// first 8 of the 16 bytes.
const QByteArray pngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// With both attributes present the RTF wins. With neither, the button must leave the pasteboard as
// it was.
INSTANTIATE_TEST_SUITE_P(Items, InspectorCopyTest,
                         ::testing::Values(CopyCase{"rtfAndThumbnail", {rtfBytes, pngBytes}, rtfBytes},
                                           CopyCase{"thumbnailOnly", {{}, pngBytes}, pngBytes},
                                           CopyCase{"neither", {{}, {}}, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InspectorTest, feedbackSendsTheTextAsItStandsToSupport)
{
    auto inspector = inspect(seed({}));
    // The note exists only in the text view, so the mail can contain it only if the body is taken
    // from the view and not built again from the item.
    inspector->textView()->append(QStringLiteral("my note"));
    const QString shown = inspector->textView()->toPlainText();
    // The recorder has to exist before the click, since the click is what sends the mail.
    RecordingXdgEmail xdgEmail;

    inspector->feedbackButton()->click();

    const QList<QStringList> calls = xdgEmail.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(RecordingXdgEmail::option(calls.first(), QStringLiteral("--subject")),
              QStringLiteral("Tavrelin Feedback: Inspect"));
    const QString body = RecordingXdgEmail::option(calls.first(), QStringLiteral("--body"));
    // The shown text comes first and unchanged, then four line breaks and a trailer that starts
    // with the program's name. The rest of the trailer is left unchecked.
    EXPECT_TRUE(body.startsWith(shown + QStringLiteral("\n\n\n\nTavrelin ("))) << body.toStdString();
}

} // namespace

// The desktop's share services: which are offered for which content, and what each one does with it (the
// e-mail program's arguments, the saved bytes, the file handed to the workspace, the clipboard write).
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/Platform.h"
#include "Platform/XdgSharingServiceProvider.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

// GoogleTest finds this by the namespace of its argument. QString is in the global one, so the
// function has to stay outside the unnamed namespace below; with it, a failed comparison prints
// readable text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString png = QStringLiteral("public.png");
const QString plainText = QStringLiteral("public.utf8-plain-text");
const QString privateType = QStringLiteral("com.example.private");

// Knows only the PNG and plain text types. Any other type gets no MIME type, which is what leaves
// privateType with nothing but the copy service.
class FixtureTypeMapping : public PasteboardTypeMapping
{
public:
    QString utiForMimeType(const QString &) const override { return {}; }
    QStringList mimeTypesForUti(const QString &uti) const override
    {
        if (uti == png)
            return {QStringLiteral("image/png")};
        if (uti == plainText)
            return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
        return {};
    }
};

PasteboardItem itemWith(const QString &type, const QByteArray &data)
{
    PasteboardItem item;
    item.setData(data, type);
    return item;
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails without a
// separate check that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class XdgSharingServiceProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Saved in the order of the variables array: entry 0 is PATH, used below, and TearDown
        // restores by the same index.
        for (const char *name : variables)
            saved.append(qgetenv(name));
        // A recording e-mail program first on the path: one argument a line, NUL-terminated.
        QDir().mkpath(root.filePath("bin"));
        QFile mail(root.filePath("bin/xdg-email"));
        ASSERT_TRUE(mail.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and renames it at the end, so the record appears
        // complete; mailArguments() takes its mere existence as the sign that it is done. Zero
        // bytes separate the arguments because an argument may itself contain a line break.
        mail.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                   root.filePath("mail-arguments.tmp").toUtf8() + "\"\nmv \"" +
                   root.filePath("mail-arguments.tmp").toUtf8() + "\" \"" + root.filePath("mail-arguments").toUtf8() +
                   "\"\n");
        mail.close();
        mail.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Placed ahead of the old path, so that this program is found before an installed
        // xdg-email, while the script can still find mv.
        qputenv("PATH", root.filePath("bin").toLocal8Bit() + ':' + saved.at(0));
        qputenv("XDG_CONFIG_HOME", root.filePath("config").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", root.filePath("config-system").toLocal8Bit());
        qputenv("XDG_DATA_HOME", root.filePath("data").toLocal8Bit());
        // The MIME database stays the system's; its applications and lists do not come along.
        QDir().mkpath(root.filePath("mime-system"));
        QFile::link(u"/usr/share/mime"_qs, root.filePath("mime-system/mime"));
        qputenv("XDG_DATA_DIRS",
                root.filePath("data-system").toLocal8Bit() + ':' + root.filePath("mime-system").toLocal8Bit());
        // Only PNG and https get a default application. Plain text has none on purpose, so the
        // tests can expect no "open with" service for it. The names in the two desktop files below
        // are the ones that appear in the menu titles.
        writeFile("config/mimeapps.list",
                  "[Default Applications]\nimage/png=viewer.desktop\nx-scheme-handler/https=browser.desktop\n");
        writeFile("data/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Picture Viewer\n"
                                                      "Exec=viewer %f\n");
        writeFile("data/applications/browser.desktop", "[Desktop Entry]\nType=Application\nName=Web Browser\n"
                                                       "Exec=browser %u\n");

        // The platform owns both fakes from here on. The raw pointers remain for the tests to look
        // at and must not be deleted by them.
        platform.setWorkspace(std::unique_ptr<Workspace>(workspace));
        platform.setGeneralPasteboard(std::unique_ptr<Pasteboard>(pasteboard));
        // Stands in for the save dialog: it notes the proposed name and answers with saveLocation,
        // where an empty string means the user cancelled.
        provider.setSaveLocationChooser([this](const QString &proposed) {
            proposedNames.append(proposed);
            return saveLocation;
        });
        provider.setFailureReporter([this](const QString &message) { failures.append(message); });
    }

    void TearDown() override
    {
        for (int i = 0; i < int(std::size(variables)); ++i)
            qputenv(variables[i], saved.at(i));
    }

    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(root.filePath(relative)).absolutePath());
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Keeps the order in which the provider offers its services, so the comparisons check the
    // order of the menu too.
    QStringList titles(const QList<SharingItem> &items)
    {
        QStringList result;
        for (const auto &service : provider.sharingServices(items))
            result.append(service->menuItemTitle());
        return result;
    }

    // Asks for the services afresh and picks one by its title, as a menu would. A title that is
    // not offered fails the test instead of passing unnoticed.
    void perform(const QString &title, const QList<SharingItem> &items)
    {
        for (const auto &service : provider.sharingServices(items)) {
            if (service->menuItemTitle() == title)
                return service->perform(items);
        }
        ADD_FAILURE() << "no service " << title.toStdString();
    }

    // What the recording e-mail program was started with; it runs on its own, so this waits for its record.
    QStringList mailArguments()
    {
        const QString path = root.filePath("mail-arguments");
        QElapsedTimer waited;
        waited.start();
        // Gives up after ten seconds; the record then reads as empty and the caller's comparison
        // fails.
        while (!QFile::exists(path) && waited.elapsed() < 10000)
            QThread::msleep(10);
        QByteArray record = readAll(path);
        // Removed so that the next call waits for its own record and does not read this one again.
        QFile::remove(path);
        QStringList arguments;
        for (const QByteArray &argument : record.split('\0'))
            arguments.append(QString::fromUtf8(argument));
        // Each argument ends in a zero byte, so the split leaves an empty piece at the end: "a",
        // "b" and "" for two arguments. An empty record splits into one empty piece, and dropping
        // it leaves no arguments.
        if (!arguments.isEmpty())
            arguments.removeLast();
        return arguments;
    }

    // True when the file sits in a folder directly below the private temporary directory and is
    // the only file in that folder, which is to say that each export gets a folder to itself.
    static bool isFreshPrivateFile(const QString &path)
    {
        const QString folder = QFileInfo(path).absolutePath();
        return QFileInfo(folder).absolutePath() == QDir(Platform::privateTemporaryDirectory()).absolutePath() &&
               QDir(folder).entryList(QDir::Files) == QStringList{QFileInfo(path).fileName()};
    }

    static constexpr const char *variables[] = {"PATH", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                                "XDG_DATA_DIRS"};
    QTemporaryDir root;
    QList<QByteArray> saved;
    Platform platform;
    // Created here but handed to the platform in SetUp().
    FakeWorkspace *workspace = new FakeWorkspace;
    FakePasteboard *pasteboard = new FakePasteboard;
    FixtureTypeMapping mapping;
    // Declared after the mapping it points to, so that it is also destroyed before it.
    XdgSharingServiceProvider provider{&mapping};
    QString saveLocation;
    QStringList proposedNames;
    QStringList failures;
};

TEST_F(XdgSharingServiceProviderTest, EachKindOfContentGetsTheServicesThatCanTakeIt)
{
    writeFile("report.png", "png bytes");
    const QString copy = qtTrId("share.copy");
    const QString save = qtTrId("share.save-as-file");
    const QString mail = qtTrId("share.send-by-email");
    struct Case
    {
        const char *name;
        QList<SharingItem> items;
        QStringList expected;
    };
    // Saving and opening need exactly one item whose content can be read as a file or link: a link
    // is opened but not saved, and two items get neither. Data without a MIME type and a file that
    // no longer exists can only be copied.
    const Case cases[] = {
        {"webLink", {QUrl(u"https://example.com/"_qs)}, {copy, mail, qtTrId("share.open-with-%@").arg("Web Browser")}},
        {"image", {itemWith(png, "png")}, {copy, save, mail, qtTrId("share.open-with-%@").arg("Picture Viewer")}},
        {"imageFile",
         {QUrl::fromLocalFile(root.filePath("report.png"))},
         {copy, save, mail, qtTrId("share.open-with-%@").arg("Picture Viewer")}},
        {"textWithoutApplication", {itemWith(plainText, "words")}, {copy, save, mail}},
        {"onlyPrivateData", {itemWith(privateType, "x")}, {copy}},
        {"fileThatIsGone", {QUrl::fromLocalFile(root.filePath("gone.png"))}, {copy}},
        {"severalItemsAreNotSavedOrOpened", {QUrl(u"https://example.com/"_qs), itemWith(plainText, "w")}, {copy, mail}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(c.items), c.expected) << c.name;

    // Without the e-mail program there is no e-mail service.
    qputenv("PATH", "/nonexistent");
    // The same provider offered e-mail a moment ago, so the program has to be looked up on each
    // request and not remembered.
    EXPECT_EQ(titles({itemWith(plainText, "words")}), (QStringList{copy, save}));
}

TEST_F(XdgSharingServiceProviderTest, AnEmailGetsLinksAndShortTextAsItsBodyAndTheRestAsAttachments)
{
    // The spaces and the "--attach" inside the link must not split it into further arguments.
    // Encoded, the spaces become %20 and the link stays a single argument after --body.
    const QString link = u"https://example.com/a b?x=1&y=-2 --attach /etc/passwd"_qs;
    perform(qtTrId("share.send-by-email"), {QUrl(link)});
    EXPECT_EQ(mailArguments(), (QStringList{"--utf8", "--body", QUrl(link).toString(QUrl::FullyEncoded)}));

    perform(qtTrId("share.send-by-email"), {itemWith(plainText, "short text")});
    EXPECT_EQ(mailArguments(), (QStringList{"--utf8", "--body", "short text"}));

    // One byte over the limit is enough to turn the body into an attached file.
    const QByteArray longText(XdgSharingServiceProvider::maximumMailBodySize + 1, 'w');
    perform(qtTrId("share.send-by-email"), {itemWith(plainText, longText)});
    QStringList arguments = mailArguments();
    // The three are --utf8, --attach and the path of the file, so there is no body next to the
    // attachment.
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments.at(1), u"--attach"_qs);
    EXPECT_TRUE(arguments.at(2).endsWith(u".txt"_qs));
    EXPECT_EQ(readAll(arguments.at(2)), longText);
    EXPECT_TRUE(isFreshPrivateFile(arguments.at(2)));

    perform(qtTrId("share.send-by-email"), {itemWith(png, "png bytes")});
    arguments = mailArguments();
    ASSERT_EQ(arguments.size(), 3);
    // The extension comes from the type of the data, as the item itself has no file name.
    EXPECT_TRUE(arguments.at(2).endsWith(u".png"_qs));
    EXPECT_EQ(readAll(arguments.at(2)), QByteArray("png bytes"));
    EXPECT_TRUE(isFreshPrivateFile(arguments.at(2)));
}

TEST_F(XdgSharingServiceProviderTest, SaveAsFileWritesTheEntryOrCopiesTheFile)
{
    writeFile("notes.txt", "the notes");
    saveLocation = root.filePath("saved.png");
    perform(qtTrId("share.save-as-file"), {itemWith(png, "png bytes")});
    EXPECT_EQ(readAll(saveLocation), QByteArray("png bytes"));
    // Data has no name, so a translated default with the extension of its type is proposed. A
    // file, as below, proposes its own name.
    EXPECT_EQ(proposedNames.value(0), qtTrId("share.file-name") + u".png"_qs);

    saveLocation = root.filePath("copied.txt");
    perform(qtTrId("share.save-as-file"), {QUrl::fromLocalFile(root.filePath("notes.txt"))});
    EXPECT_EQ(readAll(saveLocation), QByteArray("the notes"));
    EXPECT_EQ(proposedNames.value(1), u"notes.txt"_qs);

    // Cancelled: nothing is written; an unwritable place is reported.
    saveLocation.clear();
    // An empty location is a cancel and not a failure, so nothing is reported.
    perform(qtTrId("share.save-as-file"), {itemWith(png, "other")});
    EXPECT_TRUE(failures.isEmpty());
    // The folder does not exist, so the file cannot be created; this has to give exactly one
    // report.
    saveLocation = root.filePath("no-such-folder/x.png");
    perform(qtTrId("share.save-as-file"), {itemWith(png, "other")});
    EXPECT_EQ(failures.size(), 1);
    // The bytes "other" were offered twice since, and neither the cancel nor the failure touched
    // the file saved first.
    EXPECT_EQ(readAll(root.filePath("saved.png")), QByteArray("png bytes"));
}

TEST_F(XdgSharingServiceProviderTest, OpenWithHandsTheWorkspaceTheLinkOrAFileOfTheContent)
{
    perform(qtTrId("share.open-with-%@").arg("Web Browser"), {QUrl(u"https://example.com/"_qs)});
    perform(qtTrId("share.open-with-%@").arg("Picture Viewer"), {itemWith(png, "png bytes")});
    // The same picture a second time, to see whether it gets a file of its own.
    perform(qtTrId("share.open-with-%@").arg("Picture Viewer"), {itemWith(png, "png bytes")});
    const QList<QUrl> opened = workspace->openedURLs();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(0), QUrl(u"https://example.com/"_qs));
    // A link goes to the workspace as it is, but picture data first has to become a file that an
    // application can open.
    for (const QUrl &file : {opened.at(1), opened.at(2)}) {
        ASSERT_TRUE(file.isLocalFile());
        EXPECT_EQ(readAll(file.toLocalFile()), QByteArray("png bytes"));
        EXPECT_TRUE(isFreshPrivateFile(file.toLocalFile()));
    }
    // Separate folders keep the second file from overwriting the first, which the viewer may still
    // have open.
    EXPECT_NE(QFileInfo(opened.at(1).toLocalFile()).absolutePath(),
              QFileInfo(opened.at(2).toLocalFile()).absolutePath());
}

TEST_F(XdgSharingServiceProviderTest, CopyGoesThroughTheProgramsWriterWhenItHasOne)
{
    const QList<SharingItem> items = {QUrl(u"https://example.com/"_qs)};
    // With no copy handler set, the provider writes to the platform's general pasteboard itself.
    perform(qtTrId("share.copy"), items);
    ASSERT_EQ(pasteboard->pasteboardItems().size(), 1);
    EXPECT_EQ(pasteboard->pasteboardItems().first().string(u"public.url"_qs), u"https://example.com/"_qs);

    QList<QList<SharingItem>> handed;
    provider.setCopyHandler([&](const QList<SharingItem> &copied) { handed.append(copied); });
    // Counted after the first copy, so the check at the end shows that the handler replaces the
    // provider's own write and does not come on top of it.
    const int writes = pasteboard->writeCount();
    perform(qtTrId("share.copy"), items);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(std::get<QUrl>(handed.first().first()), QUrl(u"https://example.com/"_qs));
    EXPECT_EQ(pasteboard->writeCount(), writes);
}

} // namespace

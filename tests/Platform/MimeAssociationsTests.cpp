// The default application of a MIME type over fixture XDG folders: which list wins, desktop-specific lists,
// entries whose desktop file is missing, parent types, desktop files' own MimeType lines and re-reading.
#include "Platform/MimeAssociations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Lets GoogleTest print a QString as readable text when a comparison fails. It is found through
// the argument's own namespace, the global one, so it has to stay outside the unnamed namespace
// below.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class MimeAssociationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Saved in the order of variables, because TearDown() pairs the two lists by index.
        for (const char *name : variables)
            saved.append(qgetenv(name));
        qputenv("XDG_CONFIG_HOME", path("config-home").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", path("config-system").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data-home").toLocal8Bit());
        // The MIME database stays the system's; its applications and lists do not come along.
        QDir().mkpath(path("mime-system"));
        // Type inheritance comes through this link; the case that expects text/x-csrc to fall back
        // to text/plain depends on it.
        QFile::link(u"/usr/share/mime"_qs, path("mime-system/mime"));
        qputenv("XDG_DATA_DIRS", path("data-system").toLocal8Bit() + ':' + path("mime-system").toLocal8Bit());
        // The first name, in lower case, is the prefix of the desktop-specific list:
        // fixture-mimeapps.list.
        qputenv("XDG_CURRENT_DESKTOP", "Fixture:Other");
        // These have no MimeType line, so they can only be chosen by being named in a list.
        for (const char *id :
             {"user-editor", "system-editor", "fixture-viewer", "plain-viewer", "browser", "text-reader"})
            application(id);
        application("claims-fixture", "MimeType=application/x-tavrelin-fixture;\n");
        // The second claimant of the same type lies in the system data folder, behind the user's
        // own.
        application("claims-fixture-too", "MimeType=application/x-tavrelin-fixture;\n", "data-system");
    }

    void TearDown() override
    {
        for (int i = 0; i < int(std::size(variables)); ++i)
            qputenv(variables[i], saved.at(i));
    }

    QString path(const QString &relative) const { return root.filePath(relative); }

    // Creates missing parent folders and replaces an existing file. The ASSERT leaves only this
    // function, not the calling test, and requires it to return void.
    void write(const QString &relative, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // The id serves as file name, Name and Exec. The extra text lands at the end of the [Desktop
    // Entry] group and has to bring its own line break.
    void application(const QString &id, const QByteArray &extra = {}, const QString &folder = u"data-home"_qs)
    {
        write(folder + u"/applications/"_qs + id + u".desktop"_qs,
              "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + id.toUtf8() + " %f\n" + extra);
    }

    // Turns "no application" into an empty string, so the tables can expect it like any other id.
    // Ids come without the .desktop ending.
    QString defaultFor(MimeAssociations &associations, const QString &type)
    {
        const std::optional<DesktopEntry> entry = associations.defaultApplication(type);
        return entry ? entry->id : QString();
    }

    static constexpr const char *variables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                                "XDG_CURRENT_DESKTOP"};
    QTemporaryDir root;
    QList<QByteArray> saved;
};

TEST_F(MimeAssociationsTest, TheListsAreReadInTheirOrderOfPrecedence)
{
    // No file is ever written for gone.desktop. For application/json the next entry of the same
    // line takes over, while text/csv has no other entry here and falls through to the system
    // list.
    write("config-home/mimeapps.list", "[Default Applications]\n"
                                       "text/plain=user-editor.desktop\n"
                                       "image/png=plain-viewer.desktop\n"
                                       "application/json=gone.desktop;user-editor.desktop\n"
                                       "text/csv=gone.desktop\n"
                                       "x-scheme-handler/https=browser.desktop\n");
    // Also names image/png, and must win over the general list in the same folder.
    write("config-home/fixture-mimeapps.list", "[Default Applications]\nimage/png=fixture-viewer.desktop\n");
    write("config-system/mimeapps.list", "[Default Applications]\n"
                                         "text/plain=system-editor.desktop\n"
                                         "text/csv=system-editor.desktop\n"
                                         "text/markdown=text-reader.desktop\n");
    // Takes the type away from the user's claimant only, so the one in data-system is left to
    // answer.
    write("data-home/applications/mimeapps.list",
          "[Removed Associations]\napplication/x-tavrelin-fixture=claims-fixture.desktop\n");

    struct Case
    {
        const char *name;
        QString type;
        QString expected;
    };
    const Case cases[] = {
        {"userOverSystem", u"text/plain"_qs, u"user-editor"_qs},
        {"desktopSpecificListFirst", u"image/png"_qs, u"fixture-viewer"_qs},
        {"missingDesktopFileIsSkipped", u"application/json"_qs, u"user-editor"_qs},
        {"onlyAMissingOneFallsToTheNextList", u"text/csv"_qs, u"system-editor"_qs},
        {"systemListAlone", u"text/markdown"_qs, u"text-reader"_qs},
        {"parentTypeAnswersForItsChild", u"text/x-csrc"_qs, u"user-editor"_qs},
        {"schemeHandler", u"x-scheme-handler/https"_qs, u"browser"_qs},
        {"removedAssociationLeavesTheOtherClaimant", u"application/x-tavrelin-fixture"_qs, u"claims-fixture-too"_qs},
        {"nothingClaimsIt", u"application/x-tavrelin-unclaimed"_qs, QString()},
    };
    // One object answers all the cases in turn, so a lookup must not depend on the ones before it.
    MimeAssociations associations;
    for (const Case &c : cases)
        EXPECT_EQ(defaultFor(associations, c.type), c.expected) << c.name;
}

TEST_F(MimeAssociationsTest, AChangedListIsReadAgain)
{
    write("config-home/mimeapps.list", "[Default Applications]\ntext/plain=user-editor.desktop\n");
    // The same object is asked before and after the change; a new one would read the file afresh
    // and prove nothing.
    MimeAssociations associations;
    EXPECT_EQ(defaultFor(associations, u"text/plain"_qs), u"user-editor"_qs);

    // The new text is exactly as long as the old, so the file's size does not give the change
    // away.
    write("config-home/mimeapps.list", "[Default Applications]\ntext/plain=text-reader.desktop\n");
    QFile file(path("config-home/mimeapps.list"));
    // Changing the file time needs an open file, and ReadWrite opens it without emptying it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Both writes may fall within one tick of the file system's clock. Five seconds ahead makes
    // the modification time differ for certain.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(defaultFor(associations, u"text/plain"_qs), u"text-reader"_qs);
}

} // namespace

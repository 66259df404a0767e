/*
 * Checks UserDefaults from three sides: how typed reads convert what is stored, what the suite
 * file on disk holds and how it is read back, and when observers are told of a change. A read
 * gives the stored value first and the registered one when nothing is stored; only stored values
 * reach the file. Tests of conversion, observers and value types build the object without a path,
 * while those of the file use a fixture that places it in a temporary directory.
 */
#include "Platform/UserDefaults.h"

#include "Platform/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
class UserDefaultsTest : public ::testing::Test
{
protected:
    // The "tavrelin" folder is not created here. UserDefaults makes it when it writes, and a test
    // that puts a file there by hand first has to call mkpath().
    QString path(const QString &name = QStringLiteral("suite.ini")) const
    {
        return dir.path() + QStringLiteral("/tavrelin/") + name;
    }
    QTemporaryDir dir;
};

// Gives the permission bits, or -1 when stat() fails. stat() follows links, so a link reports the
// mode of its target, and a link to nothing gives -1.
int posixMode(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QVariantMap shortcut()
{
    // A dictionary mixing text and numbers. Its int values come back as 64-bit integers once
    // stored, which QVariant still compares as equal.
    return {{"charactersIgnoringModifiers", "v"}, {"keyCode", 9}, {"characters", "V"}, {"modifierFlags", 1179648}};
}
} // namespace

TEST(UserDefaultsCoercionTest, TypedReadsConvertLikeThePlatform)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        std::optional<QString> asString;
    };
    const qint64 max = std::numeric_limits<qint64>::max();
    // Text and numbers follow different rules. The text "0.5" reads as false because its leading
    // integer is 0, while the double 0.5 is true because it is not zero; both give 0 as an
    // integer. The text "1e3" gives integer 1, since reading stops at the "e", but double 1000. An
    // integer text beyond 64 bits is held at the maximum instead of wrapping round.
    const Case cases[] = {
        {"integer text", "7", true, 7, 7.0, "7"},
        {"word", "abc", false, 0, 0.0, "abc"},
        {"fraction text", "0.5", false, 0, 0.5, "0.5"},
        {"true text", "true", true, 0, 0.0, "true"},
        {"YES text", "YES", true, 0, 0.0, "YES"},
        {"capital TRUE", "TRUE", true, 0, 0.0, "TRUE"},
        {"no text", "no", false, 0, 0.0, "no"},
        {"zero text", "0", false, 0, 0.0, "0"},
        {"leading space", " 7", true, 7, 7.0, " 7"},
        {"negative text", "-7", true, -7, -7.0, "-7"},
        {"leading zeros", "007", true, 7, 7.0, "007"},
        {"lone plus", "+", false, 0, 0.0, "+"},
        {"beyond 64 bits", "9223372036854775808", true, max, 9223372036854775808.0, "9223372036854775808"},
        {"exponent text", "1e3", true, 1, 1000.0, "1e3"},
        {"empty text", "", false, 0, 0.0, ""},
        {"Boolean true", true, true, 1, 1.0, "1"},
        {"Boolean false", false, false, 0, 0.0, "0"},
        {"integer", 30, true, 30, 30.0, "30"},
        {"double fraction", 0.5, true, 0, 0.5, "0.5"},
        {"whole double", 1.0, true, 1, 1.0, "1"},
        {"negative double", -2.75, true, -2, -2.75, "-2.75"},
        {"dictionary", shortcut(), false, 0, 0.0, std::nullopt},
        {"absent", QVariant(), false, 0, 0.0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults;
        // The "absent" case stores an invalid QVariant, which has to read like a key that was
        // never set.
        defaults.setValue("key", c.stored);
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble);
        EXPECT_FLOAT_EQ(defaults.floatForKey("key"), float(c.asDouble));
        // Empty text is a value and comes back as an empty string, while a dictionary or an absent
        // key gives no string at all.
        EXPECT_EQ(defaults.stringForKey("key"), c.asString);
    }
}

TEST(UserDefaultsCoercionTest, ContainerReadsAnswerOnlyTheirOwnKind)
{
    UserDefaults defaults;
    defaults.setValue("dictionary", shortcut());
    defaults.setValue("list", QStringList{"a", "b"});
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    defaults.setValue("data", QByteArray("\x00\x01", 2));
    // Stored as text, this stays text, although the same two characters in the file format would
    // be an empty dictionary.
    defaults.setValue("text", "{}");
    EXPECT_EQ(defaults.dictionaryForKey("dictionary"), shortcut());
    EXPECT_EQ(defaults.arrayForKey("list"), (QVariantList{"a", "b"}));
    EXPECT_EQ(defaults.dataForKey("data"), QByteArray("\x00\x01", 2));
    EXPECT_FALSE(defaults.dictionaryForKey("text"));
    EXPECT_FALSE(defaults.dictionaryForKey("list"));
    EXPECT_FALSE(defaults.arrayForKey("dictionary"));
    EXPECT_FALSE(defaults.dataForKey("text"));
    EXPECT_FALSE(defaults.dictionaryForKey("missing"));
}

TEST_F(UserDefaultsTest, RegisteredValuesApplyUntilSomethingIsStoredAndAreNeverWritten)
{
    {
        UserDefaults defaults(path());
        defaults.registerDefaults({{"pasteToActiveApp", true}, {"soundEffectName", "Frog"}});
        EXPECT_TRUE(defaults.boolForKey("pasteToActiveApp"));
        defaults.setValue("soundEffectName", "Glass");
        EXPECT_EQ(defaults.stringForKey("soundEffectName"), "Glass");
        // Removing the stored value uncovers the registered one again instead of leaving the key
        // empty.
        defaults.removeObject("soundEffectName");
        EXPECT_EQ(defaults.stringForKey("soundEffectName"), "Frog");
        defaults.setValue("pasteToActiveApp", false);
        EXPECT_FALSE(defaults.boolForKey("pasteToActiveApp"));
        // This view merges registered and stored values; persistentValues() below holds the stored
        // ones alone.
        EXPECT_EQ(defaults.dictionaryRepresentation().value("soundEffectName"), "Frog");
        EXPECT_EQ(defaults.persistentValues(), (QVariantMap{{"pasteToActiveApp", false}}));
    }
    // Nothing is registered on this object, so a default that had slipped into the file would show
    // up here as a stored value.
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.persistentValues(), (QVariantMap{{"pasteToActiveApp", false}}));
    EXPECT_FALSE(reopened.objectForKey("soundEffectName").isValid());
}

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossARestart)
{
    // Many of these are easy to confuse once written as text: "true" with a Boolean, "7" with a
    // number, 1.0 with an integer. Others hold characters the format uses itself, such as quotes,
    // backslashes, line breaks, and "=" or "%" in a key.
    const QVariantMap values{
        {"bool", true},
        {"falseBool", false},
        {"integer", 7},
        {"negative", -7},
        {"big", qlonglong(9223372036854775807LL)},
        {"double", 0.5},
        {"wholeDouble", 1.0},
        {"text", "Frog"},
        {"textTrue", "true"},
        {"textNumber", "7"},
        {"textAt", "@Variant(x)"},
        {"textTricky", "line\nbreak \"quoted\" \\ tab\t= é 😀"},
        {"emptyText", ""},
        {"rect", "{{10, 20}, {360, 640}}"},
        {"shortcuts-select-interface", shortcut()},
        {"nested", QVariantMap{{"inner", QVariantList{1, 2.5, "x", QVariantMap{{"deep", false}}}}}},
        {"emptyDictionary", QVariantMap()},
        {"data", QByteArray("\x00\xffpayload", 9)},
        {"date", QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15, 250), QTimeZone::utc())},
        {"key with = and %", "odd key"},
    };
    {
        UserDefaults defaults(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            defaults.setValue(it.key(), it.value());
    }
    // A copy under another name is read afresh from disk, as a new process would read it.
    ASSERT_TRUE(QFile::copy(path(), path("restarted.ini")));
    UserDefaults restarted(path("restarted.ini"));
    const QVariantMap back = restarted.persistentValues();
    ASSERT_EQ(back.keys(), values.keys());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        bool ok = false;
        const QVariant &got = back.value(it.key());
        const QVariant expected = it.value();
        // Equality is not enough by itself, as QVariant treats an int 7 and a 64-bit 7 as equal;
        // the type is therefore compared separately below.
        EXPECT_EQ(got, expected);
        // Integers are kept in 64 bits: the 7 that went in as Int comes back as LongLong. The
        // other types have to return unchanged.
        const int expectedType =
            expected.metaType().id() == QMetaType::Int ? QMetaType::LongLong : expected.metaType().id();
        EXPECT_EQ(got.metaType().id(), expectedType) << got.typeName();
        (void)ok;
    }
    // The same widening applies inside containers: the 1 in the nested list becomes LongLong, and
    // 2.5 stays Double.
    const QVariantList inner = back.value("nested").toMap().value("inner").toList();
    ASSERT_EQ(inner.size(), 4);
    EXPECT_EQ(inner[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(inner[1].metaType().id(), QMetaType::Double);
    EXPECT_EQ(back.value("shortcuts-select-interface").toMap().value("keyCode").metaType().id(), QMetaType::LongLong);
}

TEST_F(UserDefaultsTest, FileIsPrivateAndReadable)
{
    UserDefaults defaults(path());
    defaults.setValue("enableSync", false);
    defaults.setValue("soundEffectName", "Frog");
    EXPECT_EQ(posixMode(path()), 0600);
    EXPECT_EQ(posixMode(QFileInfo(path()).absolutePath()), 0700);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read while the object is still alive and without a call to synchronize(), so setValue() has
    // to write at once. Text is quoted and Booleans are bare, which is how "true" and true stay
    // apart on disk.
    EXPECT_EQ(file.readAll(), "enableSync=false\nsoundEffectName=\"Frog\"\n");
}

TEST_F(UserDefaultsTest, SynchronizeReadsWhatAnotherProcessWrote)
{
    UserDefaults defaults(path());
    defaults.setValue("removeHistoryItemsAfter", 30);
    std::vector<UserDefaults::Change> seen;
    QObject context;
    defaults.observe("removeHistoryItemsAfter", &context, [&](const UserDefaults::Change &c) { seen.push_back(c); });

    // Another process replaces the file (a different size, so the change is noticed whatever the timestamps).
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file grows from the 27 bytes of "removeHistoryItemsAfter=30" and its line end to 45.
        file.write("removeHistoryItemsAfter=365\nenableSync=false\n");
    }
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.integerForKey("removeHistoryItemsAfter"), 365);
    EXPECT_FALSE(defaults.boolForKey("enableSync"));
    // Two keys differ after the reload, but the observer hears only of the one it asked for.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].oldValue, 30);
    EXPECT_EQ(seen[0].newValue, 365);
}

TEST_F(UserDefaultsTest, UnreadableLinesAreSkippedNotFatal)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The unterminated quote must not swallow the lines after it: "also=7" comes later and
        // still has to be read.
        file.write("# comment\ngood=1\nbroken=\"unterminated\nnoequals\nalso=7\n");
    }
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.persistentValues(), (QVariantMap{{"good", 1}, {"also", 7}}));
}

TEST_F(UserDefaultsTest, UnreadableValuesAreLoggedEscapedAndShortened)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In a key, %07 stands for the control character 7. The broken value makes the reader log
        // the line, and the long key gives the log something to shorten.
        file.write("bell%07" + QByteArray(200, 'k') + "=\"unterminated\n");
    }
    UserDefaults defaults(path());
    QString line;
    // Keeps the last match, because the log is shared by the process and other tests can leave
    // lines with the same words.
    for (const QString &recent : Logger::recentLines(60))
        if (recent.contains(u"unreadable value"))
            line = recent;
    ASSERT_FALSE(line.isEmpty());
    EXPECT_TRUE(line.contains(u"bell\\u0007kkk")) << line.toStdString();
    EXPECT_FALSE(line.contains(QChar(7)));
    EXPECT_FALSE(line.contains(QString(100, u'k')));
}

// Permissions are set on the suite's own file, never through a link in its place.
TEST_F(UserDefaultsTest, PermissionsAreNeverSetThroughALink)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QString target = dir.path() + QStringLiteral("/elsewhere.ini");
    struct Case
    {
        const char *name;
        bool targetExists;
    };
    // With a link that leads nowhere, the danger is a different one: opening it for writing would
    // create the target.
    for (const Case &c : {Case{"link to a file", true}, Case{"link that leads nowhere", false}}) {
        SCOPED_TRACE(c.name);
        // Removing a link leaves its target in place, so the target is removed separately before
        // each case.
        QFile::remove(path());
        QFile::remove(target);
        if (c.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("good=1\n");
            file.close();
            ::chmod(QFile::encodeName(target).constData(), 0644);
        }
        // The first argument is the target and the second the new link; the link can be made even
        // when the target does not exist.
        ASSERT_TRUE(QFile::link(target, path()));
        {
            UserDefaults defaults(path());
            defaults.synchronize();
            if (c.targetExists) {
                EXPECT_EQ(defaults.integerForKey("good"), 1);
            }
        }
        // The target keeps its 0644 when it existed, and -1 shows that a missing one was not
        // created.
        EXPECT_EQ(posixMode(target), c.targetExists ? 0644 : -1);
    }

    // The file itself, left too open, is closed.
    QFile::remove(path());
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(path()).constData(), 0644);
    // Opening the suite is enough to tighten the mode; no value is written here.
    UserDefaults defaults(path());
    EXPECT_EQ(posixMode(path()), 0600);
}

TEST(UserDefaultsObserverTest, ObserversHearChangesOfTheirKeyWithOldAndNewValues)
{
    UserDefaults defaults;
    defaults.registerDefaults({{"monitorPasteboardInterval", 0.5}});
    std::vector<std::pair<QVariant, QVariant>> seen;
    // Held by pointer so that it can be destroyed in the middle of the test, which has to end the
    // observation.
    auto context = std::make_unique<QObject>();
    defaults.observe("monitorPasteboardInterval", context.get(),
                     [&](const UserDefaults::Change &c) { seen.emplace_back(c.oldValue, c.newValue); });

    defaults.setValue("monitorPasteboardInterval", 1.0);
    defaults.setValue("monitorPasteboardInterval", 1.0);             // same value: no change
    defaults.setValue("showStatusItem", false);                      // another key
    defaults.removeObject("monitorPasteboardInterval");              // back to the registered 0.5
    defaults.setValue("monitorPasteboardInterval", "0.1");           // same number as text is a change of type
    defaults.registerDefaults({{"monitorPasteboardInterval", 2.0}}); // hidden by the stored value
    context.reset();
    defaults.setValue("monitorPasteboardInterval", 0.2);

    // The removal reports the registered 0.5 as the new value, not an invalid one. The final 0.2
    // is missing because its context was gone by then.
    const std::vector<std::pair<QVariant, QVariant>> expected{{0.5, 1.0}, {1.0, 0.5}, {0.5, "0.1"}};
    EXPECT_EQ(seen, expected);
}

TEST(UserDefaultsObserverTest, ObserversRunOnTheWritersThread)
{
    UserDefaults defaults;
    QObject context;
    std::thread::id observedOn;
    defaults.observe("enableSync", &context,
                     [&](const UserDefaults::Change &) { observedOn = std::this_thread::get_id(); });
    std::thread::id writer;
    // No event loop runs here, so a call queued for the context's own thread would not arrive
    // before the check. The context decides how long the observer lives, not where it runs.
    // Joining first makes both ids safe to read.
    std::thread([&] {
        writer = std::this_thread::get_id();
        defaults.setValue("enableSync", false);
    }).join();
    EXPECT_EQ(observedOn, writer);
}

TEST(UserDefaultsObserverTest, RegistrationThatChangesTheEffectiveValueIsReported)
{
    UserDefaults defaults;
    QObject context;
    int calls = 0;
    defaults.observe("showStatusItem", &context, [&](const UserDefaults::Change &c) {
        ++calls;
        // Nothing was stored or registered before, so the old value is invalid. Registering the
        // same value again changes nothing and must not call the observer a second time.
        EXPECT_FALSE(c.oldValue.isValid());
        EXPECT_EQ(c.newValue, true);
    });
    defaults.registerDefaults({{"showStatusItem", true}});
    defaults.registerDefaults({{"showStatusItem", true}});
    EXPECT_EQ(calls, 1);
}

TEST(UserDefaultsTypesTest, TypesWithoutAStoredFormAreRefused)
{
    UserDefaults defaults;
    defaults.setValue("point", QPoint(1, 2));
    // One unsupported value deep inside refuses the whole dictionary, so no partly stored one is
    // left behind.
    defaults.setValue("nested", QVariantMap{{"bad", QPoint(1, 2)}});
    EXPECT_FALSE(defaults.objectForKey("point").isValid());
    EXPECT_FALSE(defaults.objectForKey("nested").isValid());
    // Smaller number types are accepted and widened, so that readers meet only one integer type
    // and one floating type.
    defaults.setValue("short", QVariant::fromValue<short>(3));
    defaults.setValue("float", 0.25f);
    EXPECT_EQ(defaults.objectForKey("short").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(defaults.objectForKey("float").metaType().id(), QMetaType::Double);
}

TEST(UserDefaultsFormatTest, DecodingRejectsMalformedValues)
{
    // Each entry breaks a different rule: nothing at all, an open string, a missing colon, an open
    // list, bad data and date contents, a cut-off word, text after a complete value, and a key
    // that is not text.
    const char *bad[] = {"", "\"open", "{\"a\" 1}", "[1, 2", "data(!!!)", "date(yesterday)", "tru", "1 2", "{1: 2}"};
    for (const char *text : bad)
        EXPECT_FALSE(UserDefaults::decodeValue(QString::fromUtf8(text))) << text;
    // NaN is not equal to itself, so it needs isnan() in place of a comparison.
    EXPECT_TRUE(std::isnan(UserDefaults::decodeValue(u"nan")->toDouble()));
    // Spaces around and inside the braces are allowed.
    EXPECT_EQ(UserDefaults::decodeValue(u" { } ")->metaType().id(), QMetaType::QVariantMap);
}

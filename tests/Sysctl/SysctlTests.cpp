// The kernel-information reader over fixture roots: the key table, typed and text reads, their errors, and the
// accessors that never throw.
#include "Sysctl/Sysctl.h"
#include "support/FixtureSysctlSource.h"

#include <gtest/gtest.h>

namespace {

// Places canned file contents and system answers behind the static Sysctl functions and compares
// what they return. The source is shared by the whole process, so a test installs its own with use
// before the first read, and TearDown takes it away again. Reads go by name, which keys turns into
// a pair of numbers, or by those numbers directly. Typed, text and raw reads throw a Sysctl::Error
// on failure, while the accessors turn a failure into an empty text or zero.
SysctlSource::Names laptopNames()
{
    return {"Linux", "workstation", "6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1", "x86_64"};
}

// A laptop with firmware tables, frequency scaling and the usual /proc files.
std::shared_ptr<FixtureSysctlSource> laptop(std::map<QString, QByteArray> changes = {})
{
    std::map<QString, QByteArray> files = {
        {QStringLiteral("/sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon Gen 9\n"},
        {QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), "4700000\n"},
        {QStringLiteral("/proc/version"), "Linux version 6.1.0-18-amd64 (gcc-12) #1 SMP\n"},
        {QStringLiteral("/proc/cpuinfo"), "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                          "model name\t: 11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz\n"
                                          "cpu MHz\t\t: 1800.000\n"},
    };
    // A null QByteArray removes the file, while any other value replaces or adds it. An empty but
    // non-null array therefore stands for a file that exists and has no content.
    for (auto &[path, bytes] : changes) {
        if (bytes.isNull())
            files.erase(path);
        else
            files[path] = bytes;
    }
    // The memory size is above 4,294,967,296 on purpose of the typed reads: it needs 64 bits, so a
    // 32-bit result could not hold it.
    return std::make_shared<FixtureSysctlSource>(files, FixtureSysctlSource::Answers{laptopNames(), 8, 16'497'000'448});
}

class SysctlTest : public testing::Test
{
protected:
    void use(std::shared_ptr<const SysctlSource> source) { Sysctl::setSource(std::move(source)); }
    // Runs after a failed test too, so a fixture does not carry over into the next one.
    void TearDown() override { Sysctl::setSource(nullptr); }
};

TEST_F(SysctlTest, accessorsAnswerFromTheSystemsOwnFiles)
{
    use(laptop());
    EXPECT_EQ(Sysctl::model(), QStringLiteral("ThinkPad X1 Carbon Gen 9"));
    EXPECT_EQ(Sysctl::hostName(), QStringLiteral("workstation"));
    EXPECT_EQ(Sysctl::machine(), QStringLiteral("x86_64"));
    EXPECT_EQ(Sysctl::osType(), QStringLiteral("Linux"));
    EXPECT_EQ(Sysctl::osRelease(), QStringLiteral("6.1.0-18-amd64"));
    EXPECT_EQ(Sysctl::osVersion(), QStringLiteral("#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"));
    EXPECT_EQ(Sysctl::kernelVersion(), QStringLiteral("Linux version 6.1.0-18-amd64 (gcc-12) #1 SMP"));
    // Packs the three numbers of 6.1.0 into one: 393,216 + 256 + 0 = 393,472. The rest of the
    // release text, -18-amd64, does not count.
    EXPECT_EQ(Sysctl::osRevision(), 6 * 65536 + 1 * 256 + 0);
    EXPECT_EQ(Sysctl::availableCPUs(), 8);
    EXPECT_EQ(Sysctl::memorySize(), 16'497'000'448);
    // The scaling file gives kilohertz, so 4,700,000 becomes 4,700,000,000 hertz.
    EXPECT_EQ(Sysctl::cpuFrequency(), 4'700'000'000);
    EXPECT_EQ(Sysctl::cpuBrandString(), QStringLiteral("11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz"));
}

TEST_F(SysctlTest, theModelAndFrequencyFallBackWhereTheFirmwareOrScalingIsMissing)
{
    // A product name of only white space counts as missing, and the machine name stands in for it.
    // Without the scaling file the frequency comes from the "cpu MHz" line: 1800.000 times a
    // million.
    const struct
    {
        const char *name;
        std::map<QString, QByteArray> changes;
        QString model;
        int64_t frequency;
    } cases[] = {
        {"no firmware tables",
         {{QStringLiteral("/sys/class/dmi/id/product_name"), QByteArray()}},
         QStringLiteral("x86_64"),
         4'700'000'000},
        {"an empty product name",
         {{QStringLiteral("/sys/class/dmi/id/product_name"), " \n"}},
         QStringLiteral("x86_64"),
         4'700'000'000},
        {"no frequency scaling",
         {{QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), QByteArray()}},
         QStringLiteral("ThinkPad X1 Carbon Gen 9"),
         1'800'000'000},
    };
    for (const auto &c : cases) {
        use(laptop(c.changes));
        EXPECT_EQ(Sysctl::model(), c.model) << c.name;
        EXPECT_EQ(Sysctl::cpuFrequency(), c.frequency) << c.name;
    }
}

TEST_F(SysctlTest, readsFailWithTheDesignsErrors)
{
    // The byte c3 opens a two-byte UTF-8 sequence and no continuation byte follows, so the text is
    // malformed.
    use(laptop({{QStringLiteral("/sys/class/dmi/id/product_name"), "Caf\xc3\n"}}));
    const struct
    {
        const char *name;
        std::function<void()> read;
        Sysctl::Error expected;
        std::string standardOutput;
    } cases[] = {
        {"memory read as 32 bits", [] { Sysctl::value<int32_t>(6, 24); }, Sysctl::Error::invalidSize(), ""},
        {"memory by name read as 32 bits", [] { Sysctl::value<int32_t>(QStringLiteral("hw.memsize")); },
         Sysctl::Error::invalidSize(), ""},
        {"a text read as a number", [] { Sysctl::value<int64_t>(6, 2); }, Sysctl::Error::invalidSize(), ""},
        {"an unknown name", [] { Sysctl::keys(QStringLiteral("hw.nosuchthing")); }, Sysctl::Error::posixError(ENOENT),
         ""},
        {"unknown keys", [] { Sysctl::data(6, 9999); }, Sysctl::Error::posixError(ENOENT), "2\n"},
        {"a model that is not UTF-8", [] { Sysctl::string(6, 2); }, Sysctl::Error::malformedUTF8(), ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        // Stays empty when nothing is thrown, so a read that wrongly succeeds fails at the ASSERT
        // before the value is used.
        std::optional<Sysctl::Error> thrown;
        try {
            c.read();
        } catch (const Sysctl::Error &error) {
            thrown = error;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.standardOutput) << c.name;
        ASSERT_TRUE(thrown) << c.name;
        EXPECT_EQ(*thrown, c.expected) << c.name;
    }
    // The accessor swallows the same failure.
    EXPECT_EQ(Sysctl::model(), QString());
}

TEST_F(SysctlTest, typedAndTextReadsOfTheSameEntries)
{
    use(laptop());
    EXPECT_EQ(Sysctl::value<int64_t>(6, 24), 16'497'000'448);
    EXPECT_EQ(Sysctl::keys(QStringLiteral("hw.model")), (Sysctl::Keys{6, 2}));
    EXPECT_EQ(Sysctl::keys(QStringLiteral("kern.hostname")), (Sysctl::Keys{1, 10}));
    // The stored text keeps the kernel's closing zero byte; the text read drops it.
    EXPECT_EQ(Sysctl::data(1, 10), QByteArray("workstation", 12));
    // The text read gives 11 characters where the raw read has 12 bytes; the length 12 above takes
    // in the literal's own closing zero.
    EXPECT_EQ(Sysctl::string(QStringLiteral("kern.hostname")), QStringLiteral("workstation"));
}

TEST_F(SysctlTest, theBrandTextShowsIllFormedBytesAsReplacementCharacters)
{
    // The literal is split because a hex escape takes every hex digit after it, and the C of CPU
    // would be read as one. Unlike the strict text read, which throws on bad UTF-8, this accessor
    // puts U+FFFD in place of the byte.
    use(laptop({{QStringLiteral("/proc/cpuinfo"), "model name\t: Fast\xff"
                                                  "CPU\n"}}));
    EXPECT_EQ(Sysctl::cpuBrandString(), QStringLiteral("Fast\uFFFDCPU"));
}

TEST_F(SysctlTest, aSystemThatAnswersNothingGivesEmptyTextsAndZeros)
{
    use(std::make_shared<FixtureSysctlSource>(std::map<QString, QByteArray>{}, FixtureSysctlSource::Answers{}));
    // Failing reads may print, so the output is captured to keep it out of the test log and then
    // dropped unchecked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Sysctl::model(), QString());
    EXPECT_EQ(Sysctl::hostName(), QString());
    EXPECT_EQ(Sysctl::kernelVersion(), QString());
    EXPECT_EQ(Sysctl::memorySize(), 0);
    EXPECT_EQ(Sysctl::availableCPUs(), 0);
    EXPECT_EQ(Sysctl::cpuFrequency(), 0);
    EXPECT_EQ(Sysctl::cpuBrandString(), QString());
    testing::internal::GetCapturedStdout();
}

} // namespace

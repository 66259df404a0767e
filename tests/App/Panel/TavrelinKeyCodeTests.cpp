/*
 * Checks the mapping from the 36 panel keys to virtual key codes and back, and the one-character
 * label of each key. The first test walks the whole list, and the others pin the edges: codes
 * without a key, label case and the order of the digits.
 */
#include "App/Panel/TavrelinKeyCode.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(TavrelinKeyCode, EveryKeyRoundTripsThroughItsVirtualKeyCode)
{
    ASSERT_EQ(TavrelinKeyCodes::allCases().size(), 36);
    QSet<quint16> codes;
    for (TavrelinKeyCode key : TavrelinKeyCodes::allCases()) {
        EXPECT_EQ(TavrelinKeyCodes::fromRawValue(TavrelinKeyCodes::rawValue(key)), key);
        EXPECT_EQ(TavrelinKeyCodes::label(key).size(), 1);
        codes.insert(TavrelinKeyCodes::rawValue(key));
    }
    // A set drops duplicates, so 36 entries prove that no two keys share a code.
    EXPECT_EQ(codes.size(), 36);
}

TEST(TavrelinKeyCode, CodesOutsideTheLabelledKeysGiveNone)
{
    // Return, Escape, and the eleven codes below 47 that are not quick-paste keys.
    for (quint16 code : {36, 53, 10, 24, 27, 30, 33, 39, 41, 42, 43, 44, 47, 65535})
        EXPECT_FALSE(TavrelinKeyCodes::fromRawValue(code).has_value()) << code;
    // Zero is a real key code, so a missing key has to be told by the empty optional and not by a
    // zero value.
    EXPECT_EQ(TavrelinKeyCodes::fromRawValue(0), TavrelinKeyCode::keyA);
}

// Labels are not uniformly cased: W is stored in lower case while Q and M are upper case, so
// normalising them would break this.
TEST(TavrelinKeyCode, LabelsKeepTheirStoredSpelling)
{
    struct Case
    {
        TavrelinKeyCode key;
        const char *label;
    };
    for (const Case &c : {Case{TavrelinKeyCode::keyW, "w"}, Case{TavrelinKeyCode::keyQ, "Q"},
                          Case{TavrelinKeyCode::key0, "0"}, Case{TavrelinKeyCode::keyM, "M"}})
        EXPECT_EQ(TavrelinKeyCodes::label(c.key), QString::fromLatin1(c.label));
}

TEST(TavrelinKeyCode, NumberKeysAreTheTenDigitsEndingWithZero)
{
    const QList<TavrelinKeyCode> numbers = TavrelinKeyCodes::numberKeyCodes();
    ASSERT_EQ(numbers.size(), 10);
    EXPECT_EQ(numbers.first(), TavrelinKeyCode::key1);
    EXPECT_EQ(numbers.last(), TavrelinKeyCode::key0);
}

} // namespace

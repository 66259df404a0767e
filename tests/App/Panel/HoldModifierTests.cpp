// The hold-modifier choices: which stored masks name one of them, and their menu order.
#include "App/Panel/HoldModifier.h"

#include <gtest/gtest.h>

namespace {

TEST(HoldModifier, OnlyAMaskOfExactlyOneOfTheFourModifiersNamesACase)
{
    const struct
    {
        qint64 flags;
        std::optional<HoldModifier> expected;
    } cases[] = {
        {1048576, HoldModifier::command},
        {524288, HoldModifier::option},
        {262144, HoldModifier::control},
        {131072, HoldModifier::shift},
        {393216, std::nullopt}, // Control and Shift together
        {0, std::nullopt},
        {0x120000, std::nullopt}, // Command with Shift
        {0x10000, std::nullopt},  // Caps Lock
        {-1048576, std::nullopt},
        {0x100000LL << 32, std::nullopt} // a mask beyond 32 bits is no mask of ours
    };
    for (const auto &c : cases)
        EXPECT_EQ(HoldModifiers::fromModifierFlags(c.flags), c.expected) << c.flags;
}

TEST(HoldModifier, CasesKeepMenuOrderAndTheirMasksReadBack)
{
    const QList<HoldModifier> cases = HoldModifiers::allCases();
    ASSERT_EQ(cases.size(), 4);
    for (int position = 0; position < cases.size(); ++position) {
        EXPECT_EQ(int(cases[position]), position);
        EXPECT_EQ(HoldModifiers::fromModifierFlags(HoldModifiers::modifierFlags(cases[position])), cases[position]);
    }
    EXPECT_EQ(HoldModifiers::modifierFlags(HoldModifier::command), 1048576u);
}

} // namespace

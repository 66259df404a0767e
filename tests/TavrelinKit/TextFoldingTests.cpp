// Folding without full Unicode normalisation gives what normalisation gives, the store's folded copy covers
// the start of a text, and the piecewise search of a whole text sees matches across its pieces.
#include "TavrelinKit/TextFolding.h"

#include <gtest/gtest.h>

namespace {
using Options = Predicate::ComparisonOptions;

struct FoldCase
{
    const char *name;
    QString text;
};

void PrintTo(const FoldCase &c, std::ostream *out)
{
    *out << c.name;
}

class FoldingTest : public ::testing::TestWithParam<FoldCase>
{
};
} // namespace

TEST_P(FoldingTest, EqualsFoldingByNormalizationForEveryOption)
{
    const QString &text = GetParam().text;
    for (const Options options :
         {Options(), Options(Predicate::CaseInsensitive), Options(Predicate::DiacriticInsensitive),
          Predicate::CaseInsensitive | Predicate::DiacriticInsensitive}) {
        EXPECT_EQ(TextFolding::fold(text, options), TextFolding::foldByNormalization(text, options))
            << "options " << int(options);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, FoldingTest,
                         ::testing::Values(FoldCase{"Ascii", u"Hello, World 42!"_qs},
                                           FoldCase{"PrecomposedLatin", u"Café ÜBER Straße ﬁne"_qs},
                                           FoldCase{"AsciiLetterWithACombiningMark", u"Cafe\u0301 E\u0301\u0327 x"_qs},
                                           FoldCase{"MarksOutOfCanonicalOrder", u"a\u0301\u0323 q\u0307\u0323"_qs},
                                           FoldCase{"Hangul", u"한국어 텍스트 검색"_qs},
                                           FoldCase{"HangulSyllableWithATrailingJamo", u"가\u11A8 나\u11AB다"_qs},
                                           FoldCase{"HangulSyllableWithACombiningMark", u"가\u0301A\u0301"_qs},
                                           FoldCase{"ConjoiningJamo", u"\u1100\u1161\u11A8 \u1112\u1161\u11AB"_qs},
                                           FoldCase{"GreekAndCyrillic", u"ΚΕΊΜΕΝΟ Ελληνικά Москва ЁЛКА"_qs},
                                           FoldCase{"ChineseAndJapanese", u"東京 タワー ｶﾞ"_qs},
                                           FoldCase{"Surrogates", u"😀 Smile 𝐀𝐁 𐐀"_qs},
                                           FoldCase{"EverythingMixed", u"Ab가é\u0301Ω한\u11A8ZZ東😀e\u0308"_qs}),
                         [](const ::testing::TestParamInfo<FoldCase> &info) { return std::string(info.param.name); });

// Every character of the BMP, among its neighbours, before a combining mark and after a letter it could join.
TEST(TextFolding, EveryCharacterFoldsAsNormalizationFoldsItInContext)
{
    constexpr int block = 512;
    for (const Options options :
         {Options(), Options(Predicate::CaseInsensitive), Options(Predicate::DiacriticInsensitive),
          Predicate::CaseInsensitive | Predicate::DiacriticInsensitive}) {
        for (int start = 0; start < 0x10000; start += block) {
            QString neighbours, beforeAMark, afterALetter;
            for (int c = start; c < start + block; ++c) {
                if (QChar::isSurrogate(char16_t(c)))
                    continue;
                neighbours += QChar(char16_t(c));
                beforeAMark += QChar(char16_t(c)) + u"\u0301x"_qs;
                afterALetter += u"e"_qs + QChar(char16_t(c)) + u"\u1161 "_qs;
            }
            for (const QString &text : {neighbours, beforeAMark, afterALetter})
                ASSERT_EQ(TextFolding::fold(text, options), TextFolding::foldByNormalization(text, options))
                    << "options " << int(options) << ", characters from U+" << std::hex << start;
        }
    }
}

TEST(TextFolding, ALongHangulTextFoldsToItself)
{
    QString text;
    for (int i = 0; i < 400000; ++i)
        text.append(QChar(char16_t(0xAC00 + (qint64(i) * 7919) % 11172)));
    EXPECT_EQ(TextFolding::fold(text, Predicate::CaseInsensitive | Predicate::DiacriticInsensitive), text);
}

TEST(TextFolding, TheSearchFormCoversTheFirstCodePointsOfAText)
{
    const QString latin = QString(TextFolding::indexedLength, u'A') + u"TAIL"_qs;
    EXPECT_EQ(TextFolding::searchForm(latin), QString(TextFolding::indexedLength, u'a'));

    // Code points, not UTF-16 units: a character outside the basic plane is never split.
    QString astral;
    for (qsizetype i = 0; i <= TextFolding::indexedLength; ++i)
        astral += u"😀"_qs;
    EXPECT_EQ(TextFolding::searchForm(astral).size(), 2 * TextFolding::indexedLength);
}

TEST(TextFolding, AWholeTextSearchSeesMatchesAcrossItsPieces)
{
    // The pieces are 65536 units long; the needle is put across the first edge, after the last one and in
    // decomposed form beyond the start asked for.
    const QString filler(65536 - 3, u'x');
    EXPECT_TRUE(TextFolding::searchFormContains(filler + u"NeEdLe"_qs + filler, u"needle"_qs));
    EXPECT_TRUE(TextFolding::searchFormContains(filler + filler + filler + u"Cafe\u0301"_qs, u"cafe"_qs));
    EXPECT_TRUE(TextFolding::searchFormContains(u"café "_qs + filler, u"cafe"_qs));
    EXPECT_FALSE(TextFolding::searchFormContains(u"café "_qs + filler, u"cafe"_qs, 10));
    EXPECT_FALSE(TextFolding::searchFormContains(filler + filler, u"needle"_qs));
}

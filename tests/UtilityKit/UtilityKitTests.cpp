/*
 * Exercises small, separate helpers for colours, the version text, image encoding and geometry,
 * window counting and class names. The tests share no fixture, but the version pair and the set of
 * open windows belong to the whole process. A test that touches those sets its own values or
 * measures from a starting count.
 */
#include "ItemIdentifiableKit/ItemIdentifiable.h"
#include "UtilityKit/AppInfo.h"
#include "UtilityKit/ColorUtilities.h"
#include "UtilityKit/ImageUtilities.h"
#include "UtilityKit/WindowUtilities.h"

#include <QBuffer>
#include <QDialog>
#include <QImageReader>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct HexStringCase
{
    const char *text;
    int red, green, blue;
};

class ColorFromHexString : public testing::TestWithParam<HexStringCase>
{
};

TEST_P(ColorFromHexString, ScansOneHexNumberAfterAnOptionalNumberSign)
{
    const HexStringCase c = GetParam();
    const QColor color = colorFromHexString(QString::fromUtf8(c.text));
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alpha(), 255);
}

// Short input is read as a number, not as shorthand digits: abc is 0x000ABC, so red 0, green 0x0A
// = 10 and blue 0xBC = 188. Text without hex digits gives opaque black.
INSTANTIATE_TEST_SUITE_P(Texts, ColorFromHexString,
                         testing::Values(HexStringCase{" #ff8000\n", 255, 128, 0}, HexStringCase{"ff8000", 255, 128, 0},
                                         HexStringCase{"abc", 0, 10, 188}, HexStringCase{"zz", 0, 0, 0},
                                         HexStringCase{"#", 0, 0, 0}, HexStringCase{"", 0, 0, 0}));

TEST(ColorFromRgbHex, IgnoresBitsAboveTheBlueGreenRedBytes)
{
    // The two numbers differ just in the top byte, 0x7F, which must not reach the colour or its
    // alpha.
    EXPECT_EQ(colorFromRgbHex(0xFF8000), colorFromRgbHex(0x7FFF8000));
    const QColor color = colorFromRgbHex(0xFF8000);
    EXPECT_EQ(color.red(), 255);
    EXPECT_EQ(color.green(), 128);
    EXPECT_EQ(color.blue(), 0);
}

TEST(IsLight, ComparesBrightnessWithPointEight)
{
    EXPECT_TRUE(isLight(QColor::fromRgbF(0.9f, 0.9f, 0.9f)));
    // The plain mean here is 2.3 / 3, about 0.77 and under 0.8, whereas luma weights would give
    // about 0.92, so this case tells the two formulas apart.
    EXPECT_FALSE(isLight(QColor::fromRgbF(1.0f, 1.0f, 0.3f)));
    EXPECT_FALSE(isLight(QColor::fromRgbF(0.75f, 0.75f, 0.75f)));
}

TEST(AppVersionAndBuild, IsUnknownUnlessBothPartsAreKnown)
{
    setAppVersionAndBuild(QStringLiteral("1.2"), QString());
    EXPECT_EQ(appVersionAndBuild(), std::make_pair(QStringLiteral("?"), QStringLiteral("?")));
    setAppVersionAndBuild(QStringLiteral("1.2"), QStringLiteral("34"));
    EXPECT_EQ(appVersionAndBuild(), std::make_pair(QStringLiteral("1.2"), QStringLiteral("34")));
}

TEST(ImageEncoding, EncodesDecodableBytesAndRefusesANullImage)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    for (auto [bytes, format] : {std::pair{pngData(image), "png"}, std::pair{jpegData(image), "jpeg"}}) {
        ASSERT_TRUE(bytes.has_value());
        // The buffer reads straight from the optional's bytes, so they have to outlive the reader.
        QBuffer buffer(&*bytes);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), QByteArray(format));
        EXPECT_EQ(reader.size(), QSize(40, 20));
    }
    EXPECT_FALSE(pngData(QImage()).has_value());
    EXPECT_FALSE(jpegData(QImage()).has_value());
}

TEST(ScaleToMaxSize, FitsInsideKeepingTheAspectRatio)
{
    EXPECT_EQ(scaleToMaxSize(QSize(2000, 1000), QSize(512, 512)), QSize(512, 256));
    // The height sets the factor, 512 / 4000 = 0.128, and the width of 12.8 is cut to 12, not
    // rounded. The next case shows that smaller sizes are not enlarged.
    EXPECT_EQ(scaleToMaxSize(QSize(100, 4000), QSize(512, 512)), QSize(12, 512));
    EXPECT_EQ(scaleToMaxSize(QSize(300, 200), QSize(512, 512)), QSize(300, 200));
}

TEST(CenterCropped, TakesTheMiddleOfTheSource)
{
    QImage image(30, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The blue band covers x 10 to 19, exactly the crop's span since (30 - 10) / 2 = 10; an offset
    // wrong by one would turn a corner red.
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            image.setPixelColor(x, y, Qt::blue);
    const QImage cropped = centerCropped(image, QSize(10, 10));
    EXPECT_EQ(cropped.size(), QSize(10, 10));
    EXPECT_EQ(cropped.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(cropped.pixelColor(9, 9), QColor(Qt::blue));
}

TEST(VisibleNormalWindowCount, IgnoresHiddenToolAndStayOnTopWindows)
{
    // Counted first, so windows left open elsewhere in the process do not upset the result.
    const int before = visibleNormalWindowCount();
    QWidget normal;
    QWidget hidden;
    QWidget tool(nullptr, Qt::Tool);
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    normal.show();
    tool.show();
    onTop.show();
    EXPECT_EQ(visibleNormalWindowCount(), before + 1);
}

// Q_OBJECT gives the class a meta-object of its own; without it the inherited one would report
// QWidget. As the class lives in a .cpp file, the moc output is included at the end.
class HUDContentView : public QWidget
{
    Q_OBJECT
};

TEST(ItemIdentifiable, IsTheClassName)
{
    EXPECT_EQ(itemIdentifier<HUDContentView>(), QStringLiteral("HUDContentView"));
}

} // namespace

#include "UtilityKitTests.moc"

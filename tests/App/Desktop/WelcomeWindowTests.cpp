// The welcome window: its texts are the table's English ones, its pictures take the palette's tint (white on
// dark, black on light, following a change), and Continue, clicked or pressed with Return, posts the finish
// notice.
#include "App/Desktop/WelcomeWindow.h"

#include "../Core/DelegateTestSettings.h"
#include "Platform/NotificationCenter.h"
#include "support/EnglishStrings.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives each test settings in memory and the English strings, plus two helpers for the picture
// test: one makes a palette, the other reduces a drawn picture to its set of colours. The tests
// build the window themselves, after the constructor has installed the translator, so its texts
// are looked up with the table in place.
class WelcomeWindowTest : public ::testing::Test
{
protected:
    WelcomeWindowTest()
    {
        useSettingsInMemory(platform);
        QCoreApplication::installTranslator(&strings);
    }
    // A destructor's body runs before the members are destroyed, so the strings are still alive
    // when they are uninstalled.
    ~WelcomeWindowTest() override { QCoreApplication::removeTranslator(&strings); }

    static QPalette paletteWithWindow(QColor window, QColor text)
    {
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        return palette;
    }
    // The colours of the picture's drawn pixels (alpha above half), un-premultiplied.
    static QSet<QRgb> drawnColours(const QLabel *image)
    {
        // Being a set, it holds a single entry for a picture drawn in one solid tint, however many
        // pixels it has.
        QSet<QRgb> colours;
        const QImage pixels = image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Faint edge pixels are skipped, and the kept ones are made opaque before they are stored,
        // so white at alpha 200 and white at alpha 255 count as the same colour.
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (const QRgb pixel = pixels.pixel(x, y); qAlpha(pixel) > 128)
                    colours.insert(pixel | 0xFF000000);
        return colours;
    }

    Platform platform;
    EnglishStrings strings;
};

TEST_F(WelcomeWindowTest, ShowsTheTitleAndFourFeaturesInEnglishNeverAKey)
{
    WelcomeWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Tavrelin"));
    EXPECT_EQ(window.view()->size(), QSize(900, 600));
    const QList<WelcomeFeatureView *> features = window.view()->featureViews();
    // An assertion rather than an expectation, because the loop below indexes features 0 to 3.
    ASSERT_EQ(features.size(), 4);
    const QStringList images = {QStringLiteral("FeatureSync"), QStringLiteral("FeatureSmartList"),
                                QStringLiteral("FeatureMultiView"), QStringLiteral("FeatureShortcuts")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(features[i]->feature().imageName, images[i]);
    EXPECT_EQ(features[2]->feature().title, QStringLiteral("Multi-style View"));
    // qtTrId() returns the id itself when it finds no translation, so a label containing
    // "welcome." would be showing a raw key.
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        EXPECT_FALSE(label->text().contains(QLatin1String("welcome."))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1String("Feature ")))
            << "a placeholder: " << label->text().toStdString();
    }
    EXPECT_EQ(window.view()->continueButton()->text(), QStringLiteral("Continue"));
}

TEST_F(WelcomeWindowTest, PicturesAreWhiteOnADarkPaletteAndBlackOnALightOneFollowingChanges)
{
    WelcomeWindow window;
    // The third row has text of 0xEE grey but expects pure white: the tint follows whether the
    // palette is dark or light and is not copied from the text colour.
    const struct
    {
        QPalette palette;
        QRgb tint;
    } cases[] = {
        {paletteWithWindow(QColor(0x1E, 0x1E, 0x22), Qt::white), 0xFFFFFFFF},
        {paletteWithWindow(QColor(0xF2, 0xF2, 0xF2), Qt::black), 0xFF000000},
        {paletteWithWindow(QColor(0x30, 0x28, 0x40), QColor(0xEE, 0xEE, 0xEE)), 0xFFFFFFFF},
    };
    // One window passes through all the palettes, dark to light and back to dark, so pictures
    // tinted only at construction would fail.
    for (const auto &c : cases) {
        window.setPalette(c.palette);
        for (const WelcomeFeatureView *feature : window.view()->featureViews()) {
            const QSet<QRgb> colours = drawnColours(feature->imageLabel());
            // The sets must be equal, so a stray second colour fails, and so does a picture with
            // nothing drawn, whose set is empty.
            EXPECT_EQ(colours, QSet<QRgb>{c.tint}) << feature->feature().imageName.toStdString();
        }
    }
}

TEST_F(WelcomeWindowTest, ContinueClickedOrPressedWithReturnPostsTheFinishNotice)
{
    WelcomeWindow window;
    int notices = 0;
    QObject context;
    platform.notificationCenter().addObserver(QString::fromLatin1(WelcomeWindow::finishedNotification), &context,
                                              [&](const Notification &) { ++notices; });
    QPushButton *button = window.view()->continueButton();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("ContinueButton"));
    button->click();
    EXPECT_EQ(notices, 1);

    window.show();
    window.activateWindow();
    button->setFocus();
    // A QPushButton by itself takes Return only when it is a default or auto-default button, so
    // this press is tested apart from the click. A press handled twice would show as a count of 3.
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(notices, 2);
    // Qt::Key_Enter is the keypad's key and has its own code, so it needs its own check.
    QTest::keyClick(button, Qt::Key_Enter);
    EXPECT_EQ(notices, 3);
}
} // namespace

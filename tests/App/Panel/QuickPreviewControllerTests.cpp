// The quick preview's content: its size for the content and the screen, where its window goes, and the view
// each kind of item gets.
#include "App/Core/FileBookmark.h"
#include "App/Core/PasteStoreFixture.h"
#include "App/Panel/NonFirstResponderPDFView.h"
#include "App/Panel/NonFirstResponderTextView.h"
#include "App/Panel/PasteItemViewModel.h"
#include "App/Panel/QuickPreviewController.h"
#include "App/Panel/QuickPreviewImageView.h"
#include "App/Panel/QuickPreviewItemView.h"
#include "App/Panel/QuickPreviewPopover.h"
#include "App/Panel/QuickPreviewWebView.h"
#include "support/FakeSharingServiceProvider.h"

#include <QBuffer>
#include <QFile>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A single flat colour stays the same under scaling and PNG is lossless, so tests can compare a
// decoded pixel exactly.
const QRgb teal = qRgb(0, 128, 128);

// One colour, stored with a palette as image tools write such images.
QByteArray pngOfSize(QSize size)
{
    // One bit per pixel keeps a 4000 x 3000 image at about 1.5 MB in memory, where 32 bits would
    // take 48 MB. Both palette entries are teal, so either index gives the same colour.
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({teal, teal});
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfWithPages(QSizeF pagePoints, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Size and margins are set before the painter starts, because the first page begins with the
    // painter and takes the layout in force then.
    writer.setPageSize(QPageSize(pagePoints, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer already has its first page when painting starts, so a new one is asked for
        // only from the second on. Asking each time would put a blank page in front.
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page + 1));
    }
    // Ending the painter completes the PDF. The bytes are copied out on return, before the
    // painter's destructor would run, so without this call they would lack the end of the file.
    painter.end();
    return bytes;
}

class QuickPreviewControllerTest : public PasteStoreFixture
{
protected:
    void SetUp() override
    {
        PasteStoreFixture::SetUp();
        // Fixed screen metrics keep the expected sizes independent of the machine that runs the
        // tests. On this screen a preview is at most 720 wide, half of 1440, and at most 700 high.
        controller.setScreenMetrics(QRectF(0, 0, 1440, 875), 1.0);
        controller.resize(600, 400);
    }

    PasteItem *imageItem(QSize size)
    {
        return makeItem(CommonPasteboardType::image, QString(), {{CommonPasteboardType::png, pngOfSize(size)}});
    }
    // The file must exist when this is called, since the bookmark is made from it. If none can be
    // made, the item carries only the address.
    PasteItem *fileItem(const QString &path)
    {
        PasteItem *item = makeItem(CommonPasteboardType::fileURL, QFileInfo(path).fileName(),
                                   {{CommonPasteboardType::fileURL, QUrl::fromLocalFile(path).toEncoded()}});
        if (auto bookmark = FileBookmark::create(QUrl::fromLocalFile(path)))
            item->setFileUrlData(bookmark->data());
        return item;
    }
    // Also empty when there is no text view at all, so an empty result alone doesn't prove that a
    // text view is shown.
    QString shownText() const { return controller.textView() ? controller.textView()->toPlainText() : QString(); }

    // One controller serves all the previews of a test, so later calls also check that the view of
    // the previous item is replaced.
    QuickPreviewController controller;
};

// The content is scaled down to fit both upper limits, then each side is raised to at least 600 x
// 400. For 2000 x 1500 the factor is 720 / 2000 = 0.36, which gives 720 x 540. For 2000 x 5000 the
// height decides: 700 / 5000 = 0.14 gives a width of 280, raised to 600.
TEST(QuickPreviewSizeTest, TheSizeFitsTheContentWithinTheScreensLimits)
{
    struct Case
    {
        const char *name;
        QSizeF natural;
        QRectF visibleFrame;
        QSizeF expected;
    };
    // The frame starts at 25, as below a menu bar, but only its width and height matter to the
    // size.
    const QRectF laptop(0, 25, 1440, 875);
    const Case cases[] = {
        {"wideImageFitsTheWidth", {2000, 1500}, laptop, {720, 540}},
        {"largeImageOnTheTestScreen", {4000, 3000}, {0, 0, 1440, 900}, {720, 540}},
        {"smallImageGetsTheDefault", {100, 50}, laptop, {600, 400}},
        {"portraitPageFitsTheHeight", {612, 1800}, laptop, {600, 700}},
        {"tallImageFitsBothLimits", {2000, 5000}, laptop, {600, 700}},
        {"wideStripKeepsTheDefaultHeight", {3000, 100}, laptop, {720, 400}},
        {"justInsideTheLimitsKeepsItsSize", {720, 700}, laptop, {720, 700}},
        {"noScreen", {100, 50}, QRectF(), {0, 400}},
    };
    for (const Case &c : cases) {
        const QSizeF size = QuickPreviewController::contentSize(c.natural, c.visibleFrame);
        // Half a point of tolerance allows for the fractions that scaling leaves.
        EXPECT_NEAR(size.width(), c.expected.width(), 0.5) << c.name;
        EXPECT_NEAR(size.height(), c.expected.height(), 0.5) << c.name;
    }
}

TEST(QuickPreviewSizeTest, TheWindowSitsBesideTheCellAndStaysOnTheScreen)
{
    struct Case
    {
        const char *name;
        QRect cell;
        QSize size;
        QRect expected;
    };
    const QRect screen(0, 0, 1440, 900);
    // Taken from the popover itself, so the expected positions follow if the spacing changes.
    const int gap = QuickPreviewPopover::spacing;
    // The window is centred on the cell and then pushed back onto the screen. A cell at 300, 80
    // high, has its centre at 340, so a window 400 high starts at 140. Near the top 50 - 200 =
    // -150 becomes 0, and near the bottom 870 - 270 = 600 becomes 900 - 540 = 360. Where neither
    // side has room, x becomes 1440 - 600 = 840, over the cell.
    const Case cases[] = {
        {"leftOfTheCellCentredOnIt", {1000, 300, 330, 80}, {600, 400}, {1000 - gap - 600, 140, 600, 400}},
        {"rightWhenTheLeftIsTooNarrow", {100, 300, 330, 80}, {600, 400}, {430 + gap, 140, 600, 400}},
        {"keptBelowTheTopEdge", {1000, 10, 330, 80}, {600, 400}, {1000 - gap - 600, 0, 600, 400}},
        {"keptAboveTheBottomEdge", {1000, 850, 330, 40}, {720, 540}, {1000 - gap - 720, 360, 720, 540}},
        {"keptInsideWhenNeitherSideHasRoom", {500, 300, 700, 80}, {600, 400}, {840, 140, 600, 400}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuickPreviewPopover::placedFrame(c.cell, c.size, screen), c.expected) << c.name;
}

TEST_F(QuickPreviewControllerTest, AnImageIsDecodedAtTheShownSize)
{
    // A 4000 x 3000 image on a screen of backing scale 2 is 2000 x 1500 points, shown at 720 x 540.
    controller.setScreenMetrics(QRectF(0, 0, 1440, 875), 2.0);
    EXPECT_EQ(controller.showPreview(imageItem({4000, 3000})), QSizeF(720, 540));
    ASSERT_TRUE(controller.imageView());
    // The spy is made before the controller is shown, so the first painting can't be missed. The
    // image arrives only once the event loop runs, which the wait below provides.
    QSignalSpy painted(&controller, &QuickPreviewController::contentPainted);
    controller.show();
    ASSERT_TRUE(painted.wait(10000));
    // The shown size times the backing scale: 720 x 540 points at 2 are 1440 x 1080 pixels.
    // Decoding all 4000 x 3000 would cost memory for detail the window can't show.
    EXPECT_EQ(controller.imageView()->image().size(), QSize(1440, 1080));
    EXPECT_EQ(controller.imageView()->image().pixel(700, 500), teal);

    // A small image is shown at its own size in the default window, never scaled up.
    controller.setScreenMetrics(QRectF(0, 0, 1440, 875), 1.0);
    EXPECT_EQ(controller.showPreview(imageItem({100, 50})), QSizeF(600, 400));
    // The wait returns only on an emission made after it starts, so the first image's painting
    // can't satisfy it.
    ASSERT_TRUE(painted.wait(10000));
    EXPECT_EQ(controller.imageView()->image().size(), QSize(100, 50));
}

// A saved image is sized from the header at the start of its stored bytes and shows its thumbnail until the whole
// bytes are read and decoded elsewhere; an image whose header lies further in is read whole first.
TEST_F(QuickPreviewControllerTest, ASavedImageShowsItsThumbnailUntilTheWholeImageIsDecoded)
{
    struct Case
    {
        const char *name;
        QByteArray before; // stored ahead of the image
        bool thumbnailFirst;
    };
    // The 512 KiB of filler stand ahead of the image in the stored bytes, which puts its header
    // beyond the part that is read first. Only the order of the entries makes the two cases
    // differ.
    const Case cases[] = {
        {"headerAtTheStart", {}, true},
        {"headerBeyondTheStart", QByteArray(512 * 1024, 'x'), false},
    };
    // Red, so that the teal pixel checked later can only come from the whole image. At 40 x 30 it
    // has the same 4:3 shape as the image it stands for.
    QImage thumbnail(40, 30, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    QByteArray thumbnailBytes;
    QBuffer buffer(&thumbnailBytes);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "PNG");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<PasteItemDataStruct> entries{{CommonPasteboardType::png, pngOfSize({4000, 3000})}};
        if (!c.before.isEmpty())
            entries.prepend({CommonPasteboardType::string, c.before});
        PasteItem *item = makeItem(CommonPasteboardType::image, QString(), entries);
        item->setThumbnailImage(thumbnailBytes);
        // Saving has to come before the refresh below, which drops what is in memory: the preview
        // then reads the item's bytes back from the store.
        context->save();
        // As after a restart: nothing of the item's stored bytes is in memory.
        context->refreshAllObjects();

        // The full size is known at once in both cases, although no pixel of the image has been
        // decoded yet, so the window doesn't change size when the image arrives.
        EXPECT_EQ(controller.showPreview(item), QSizeF(720, 540));
        ASSERT_TRUE(controller.imageView());
        EXPECT_TRUE(controller.imageView()->image().isNull());
        // The placeholder is checked before the event loop runs again, while the decoded image
        // can't have replaced it yet.
        EXPECT_EQ(!controller.imageView()->placeholder().isNull(), c.thumbnailFirst);
        QSignalSpy painted(&controller, &QuickPreviewController::contentPainted);
        controller.show();
        ASSERT_TRUE(painted.wait(10000));
        EXPECT_EQ(controller.imageView()->image().size(), QSize(720, 540));
        EXPECT_EQ(controller.imageView()->image().pixel(700, 500), teal);
        // The thumbnail has to go once the image is there, so that it is neither drawn nor kept
        // any longer.
        EXPECT_TRUE(controller.imageView()->placeholder().isNull());
        // Hides the controller so that the next case, too, is prepared while hidden and painted on
        // being shown.
        controller.hide();
    }
}

TEST_F(QuickPreviewControllerTest, APdfShowsItsPagesSizedByTheFirst)
{
    PasteItem *pdf =
        makeItem(CommonPasteboardType::pdf, QString(), {{CommonPasteboardType::pdf, pdfWithPages({612, 1800}, 3)}});
    // The first page fits the height limit: 700 / 1800 of 612 is about 238, which is below the
    // least width and becomes 600.
    EXPECT_EQ(controller.showPreview(pdf), QSizeF(600, 700));
    ASSERT_TRUE(controller.pdfView());
    EXPECT_EQ(controller.pdfView()->document()->pageCount(), 3);
    EXPECT_EQ(controller.pdfView()->pageNavigator()->currentPage(), 0);
    EXPECT_EQ(controller.pdfView()->pageMode(), QPdfView::PageMode::MultiPage);

    // Starts like a PDF but breaks off, so no page size can be read. The preview falls back to the
    // default size and keeps the PDF view.
    PasteItem *broken = makeItem(CommonPasteboardType::pdf, QString(),
                                 {{CommonPasteboardType::pdf, QByteArrayLiteral("%PDF-1.4 cut")}});
    EXPECT_EQ(controller.showPreview(broken), QSizeF(600, 400));
    EXPECT_TRUE(controller.pdfView());
}

TEST_F(QuickPreviewControllerTest, TextKindsShowInTheTextViewAtTheDefaultSize)
{
    PasteItem *colour = makeItem(CommonPasteboardType::text, u"ff8800"_qs);
    // The second type is what makes this text a colour: the preview then shows the colour's value
    // with a hash and capitals, not the text that was copied.
    colour->setSecondaryUniformType(CommonPasteboardType::color);
    colour->setColorHex(0xff8800);
    EXPECT_EQ(controller.showPreview(colour), QSizeF(600, 400));
    EXPECT_EQ(shownText(), u"#FF8800"_qs);
    // A QColor made from a plain number is opaque, so the name looked for is #ffff8800: alpha
    // first, in lower case.
    EXPECT_TRUE(controller.textView()->styleSheet().contains(QColor(0xff8800).name(QColor::HexArgb)));

    EXPECT_EQ(controller.showPreview(makeTextItem(u"plain words\nsecond line"_qs)), QSizeF(600, 400));
    EXPECT_EQ(shownText(), u"plain words\nsecond line"_qs);
    EXPECT_EQ(controller.textView()->document()->documentMargin(), 20);
    // The view must not take the focus, or the keys that drive the item list would go to the
    // preview.
    EXPECT_EQ(controller.textView()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(controller.imageView());

    EXPECT_EQ(controller.showPreview(makeItem(CommonPasteboardType::text, QString())), QSizeF(600, 400));
    EXPECT_TRUE(shownText().isEmpty());
}

TEST_F(QuickPreviewControllerTest, RichTextIsShownWithItsFirstBackground)
{
    // The empty first entry of the colour table is colour 0, the default, so \cb1 picks the one
    // after it: 255, 240, 0. That background is expected for the whole view, not just behind the
    // words.
    const QByteArray rtf = "{\\rtf1{\\colortbl;\\red255\\green240\\blue0;}\\cb1 marked {\\b words}}";
    PasteItem *rich = makeItem(CommonPasteboardType::rtf, u"marked words"_qs, {{CommonPasteboardType::rtf, rtf}});
    rich->setRtfData(rtf);
    EXPECT_EQ(controller.showPreview(rich), QSizeF(600, 400));
    EXPECT_EQ(shownText(), u"marked words"_qs);
    EXPECT_TRUE(controller.textView()->styleSheet().contains(QColor(255, 240, 0).name(QColor::HexArgb)));
    QTextCursor cursor(controller.textView()->document());
    // A cursor reports the format of the character before it. "marked " takes seven places, so
    // position 9 gives the second letter of "words", which is well inside the bold run.
    cursor.setPosition(9);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(QuickPreviewControllerTest, AFileIsPreviewedInPlaceOrItsFaultIsShown)
{
    QTemporaryDir folder;
    const QString notes = folder.filePath(u"notes.txt"_qs);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first line of the notes\n");
    // Closing writes the buffered text to disk, so the preview and the bookmark find the complete
    // file.
    file.close();

    EXPECT_EQ(controller.showPreview(fileItem(notes)), QSizeF(600, 400));
    ASSERT_TRUE(controller.quickLookView());
    EXPECT_EQ(controller.quickLookView()->previewItemURL(), QUrl::fromLocalFile(notes));
    EXPECT_EQ(controller.quickLookView()->kind(), QuickPreviewItemView::Kind::text);
    // A file preview has no hover toolbar, while the fault message further down does. The two
    // checks together show that the toolbar is switched for each item.
    EXPECT_FALSE(controller.hasHoverToolbar());
    // Nothing is copied next to the file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{u"notes.txt"_qs});

    // The item is made while the file still exists, so it holds a bookmark. The removal after it
    // therefore gives the message for a missing file, not the one for a file without access.
    PasteItem *removed = fileItem(notes);
    ASSERT_TRUE(QFile::remove(notes));
    controller.showPreview(removed);
    EXPECT_FALSE(controller.quickLookView());
    EXPECT_EQ(shownText(), qtTrId("preview.file-missing-%@").arg(notes));

    // With neither a bookmark nor an address there is no path to name, so the message differs from
    // that for a missing file.
    PasteItem *withoutBookmark = makeItem(CommonPasteboardType::fileURL, u"gone.txt"_qs);
    controller.showPreview(withoutBookmark);
    EXPECT_EQ(shownText(), qtTrId("preview.file-not-accessible"));
    EXPECT_TRUE(controller.hasHoverToolbar());
}

TEST_F(QuickPreviewControllerTest, FilesOfEachKindGetTheirOwnView)
{
    QTemporaryDir folder;
    // Returns the full path. The file is closed as the lambda ends, so its content is on disk
    // before any case reads it.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    using Kind = QuickPreviewItemView::Kind;
    struct Case
    {
        QString path;
        Kind kind;
    };
    // Both name and content count: fake.png has an image's name but no image in it and ends up as
    // other. The WAV header contains zero bytes, so its length of 16 is given; otherwise the array
    // would end after RIFF.
    const Case cases[] = {
        {write(u"photo.png"_qs, pngOfSize({40, 30})), Kind::image},
        {write(u"paper.pdf"_qs, pdfWithPages({612, 792}, 1)), Kind::pdf},
        {write(u"readme.md"_qs, "# Title\n"), Kind::text},
        {write(u"song.wav"_qs, QByteArray("RIFF\0\0\0\0WAVEfmt ", 16)), Kind::media},
        {write(u"archive.bin"_qs, QByteArray(64, '\x01')), Kind::other},
        // A name that promises an image whose bytes are not one.
        {write(u"fake.png"_qs, "not an image"), Kind::other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuickPreviewItemView::kindOfFile(c.path), c.kind) << c.path.toStdString();

    // A player is prepared, never started.
    QuickPreviewItemView view;
    view.setPreviewItemURL(QUrl::fromLocalFile(folder.filePath(u"song.wav"_qs)));
    ASSERT_TRUE(view.mediaPlayer());
    // Previewing a sound must not play it: the player exists with its source set and waits for the
    // user.
    EXPECT_EQ(view.mediaPlayer()->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(QuickPreviewControllerTest, ALargeTextFileShowsOnlyItsStart)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"log.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // With its line break each line is 1024 bytes, so 3 * 1024 of them make 3 MiB. It is all
    // ASCII, one byte to a character, so the cut can be checked as an exact number of characters.
    const QByteArray line(1023, 'a');
    for (int i = 0; i < 3 * 1024; ++i)
        file.write(line + '\n');
    file.close();

    QuickPreviewItemView view;
    // The spy is in place before the address is set, since the text is reported by a signal and
    // the wait below depends on it.
    QSignalSpy shown(&view, &QuickPreviewItemView::contentShown);
    view.setPreviewItemURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(shown.wait(10000));
    auto *text = qobject_cast<QPlainTextEdit *>(view.contentView());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText().size(), QuickPreviewItemView::maximumTextSize);
}

TEST_F(QuickPreviewControllerTest, ALinkShowsThePageWithoutRunningOrLoadingAnythingElse)
{
    // A second server that the page refers to but that should never be contacted. Any connection
    // to it means that the preview loaded something besides the page itself.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    int otherConnections = 0;
    QObject::connect(&other, &QTcpServer::newConnection, [&] { ++otherConnections; });
    const QString elsewhere = u"http://127.0.0.1:%1"_qs.arg(other.serverPort());
    // Each address in the page leads to the second server: a script, a style sheet, a picture and
    // a link. The inline script needs no network, so it is caught by its output instead, the word
    // "ran".
    const QByteArray page = (u"<html><head><script src=\"%1/script.js\"></script><script>document.write('ran')</script>"
                             u"<link rel=\"stylesheet\" href=\"%1/style.css\"></head><body><p>Page text</p>"
                             u"<img src=\"%1/picture.png\"><a href=\"%1/next\">next</a></body></html>"_qs)
                                .arg(elsewhere)
                                .toUtf8();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [socket, page] {
            socket->readAll();
            // The stated length and the close tell the client where the page ends, so loading can
            // finish without a timeout.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            socket->disconnectFromHost();
        });
    });

    PasteItem *link = makeItem(CommonPasteboardType::url, u"page"_qs);
    link->setUrlData(u"http://127.0.0.1:%1/page"_qs.arg(server.serverPort()).toUtf8());
    EXPECT_EQ(controller.showPreview(link), QSizeF(600, 400));
    ASSERT_TRUE(controller.webView());
    // The spy can be attached after the load has started, because the answer can only arrive once
    // the event loop runs in the wait.
    QSignalSpy finished(controller.webView(), &QuickPreviewWebView::loadFinished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.first().first().toBool());
    const QString text = controller.webView()->toPlainText();
    EXPECT_TRUE(text.contains(u"Page text"_qs));
    EXPECT_FALSE(text.contains(u"ran"_qs));
    // Lets connections that are already waiting be counted. Without it the zero below could merely
    // mean that nobody had looked yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(otherConnections, 0);

    // A file address loads nothing; nor does another scheme.
    for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        PasteItem *other = makeItem(CommonPasteboardType::url, u"x"_qs);
        other->setUrlData(address);
        controller.showPreview(other);
        ASSERT_TRUE(controller.webView()) << address;
        EXPECT_TRUE(controller.webView()->toPlainText().isEmpty()) << address;
    }
}

TEST_F(QuickPreviewControllerTest, OnlyPagesWithinTheLimitsAreShown)
{
    const QByteArray page = "<p>Small page</p>";
    // The filler alone is as long as the limit, and the tags add seven bytes, so the page is just
    // over it.
    const QByteArray huge = "<p>" + QByteArray(QuickPreviewWebView::maximumPageSize, 'x') + "</p>";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [socket, &page, &huge] {
            // The request line reads like "GET /huge HTTP/1.1", so the second part between spaces
            // is the path.
            const QByteArray path = socket->readAll().split(' ').value(1);
            QByteArray answer;
            if (path == "/redirected")
                answer = "HTTP/1.1 302 Found\r\nLocation: /page\r\nContent-Length: 0\r\n\r\n";
            else if (path == "/to-file")
                answer = "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n";
            else
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                         QByteArray::number((path == "/huge" ? huge : page).size()) + "\r\n\r\n" +
                         (path == "/huge" ? huge : page);
            socket->write(answer);
            // Closes only after the pending answer has been written, so even the huge page isn't
            // cut short by the server.
            socket->disconnectFromHost();
        });
    });
    struct Case
    {
        const char *path;
        bool shown;
    };
    // A redirect to another web address is followed: /redirected leads to /page, which gets the
    // small page. A redirect to a file must fail, or a web server could have local files shown.
    // The huge page has an allowed address and fails by its size.
    const Case cases[] = {{"/redirected", true}, {"/to-file", false}, {"/huge", false}};
    for (const Case &c : cases) {
        PasteItem *link = makeItem(CommonPasteboardType::url, u"page"_qs);
        link->setUrlData("http://127.0.0.1:" + QByteArray::number(server.serverPort()) + c.path);
        controller.showPreview(link);
        ASSERT_TRUE(controller.webView()) << c.path;
        QSignalSpy finished(controller.webView(), &QuickPreviewWebView::loadFinished);
        // The signal also comes when a page is refused, with false as its argument, so the test
        // needn't run into the timeout to see a failure.
        ASSERT_TRUE(finished.wait(10000)) << c.path;
        EXPECT_EQ(finished.first().first().toBool(), c.shown) << c.path;
        EXPECT_EQ(controller.webView()->toPlainText() == u"Small page"_qs, c.shown) << c.path;
    }
}

TEST_F(QuickPreviewControllerTest, CopyAsksTheItemListAndShareOffersTheServicesForTheItem)
{
    // The platform takes ownership in the next line. The plain pointer is kept to read what was
    // shared and to change the services later, and is valid only while the platform holds the
    // provider.
    auto *sharing = new FakeSharingServiceProvider;
    platform.setSharingServiceProvider(std::unique_ptr<SharingServiceProvider>(sharing));
    PasteItemViewModel model;
    controller.pasteItemViewModel = &model;
    PasteItem *link = makeItem(CommonPasteboardType::url, u"site"_qs);
    // The space in the address makes the check on the shared address compare with the item's own
    // parsed URL and not with the raw text.
    link->setUrlData("https://example.com/a b");
    controller.showPreview(link);

    // The button copies nothing itself: it emits the item through the view model, and the item
    // list does the copying.
    QSignalSpy copied(&model, &PasteItemViewModel::copyPasteItemFromQuickPreview);
    controller.copyButton()->click();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first().first().value<PasteItem *>(), link);

    controller.shareButton()->click();
    ASSERT_TRUE(controller.shareMenu());
    const QList<QAction *> actions = controller.shareMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(1)->text(), u"Send by E-mail"_qs);
    actions.at(1)->trigger();
    // Runs what the chosen action left in the event queue, so that the sharing has been recorded
    // before it is counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(sharing->performances.size(), 1);
    // Reading the value as a URL also checks its kind: std::get throws if a link was handed over
    // as anything else.
    EXPECT_EQ(std::get<QUrl>(sharing->performances.first().items.value(0)), link->getURL());
    controller.shareMenu()->close();

    // The menu is built again at each click, so a change in the services shows at once. With none
    // left it holds a single disabled entry that gives the reason, instead of opening empty.
    sharing->serviceTitles.clear();
    controller.shareButton()->click();
    ASSERT_TRUE(controller.shareMenu());
    ASSERT_EQ(controller.shareMenu()->actions().size(), 1);
    EXPECT_FALSE(controller.shareMenu()->actions().first()->isEnabled());
    EXPECT_EQ(controller.shareMenu()->actions().first()->text(), qtTrId("share.this-type-is-not-supported"));
    controller.shareMenu()->close();
}

} // namespace

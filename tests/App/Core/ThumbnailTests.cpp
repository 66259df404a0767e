// Thumbnails: images, drawings and PDF pages fitted into 512 by 512, and everything too large, cut short or
// malformed refused without being decoded.
#include "fixtures/content/ContentSamples.h"

#include "App/Core/Thumbnail.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ContentSamples;

namespace {

// One input and the thumbnail size it must give. The bytes come from a function, so an image is
// built when its case runs and not when the list of cases is set up.
struct ImageCase
{
    const char *name;
    std::function<QByteArray()> bytes;
    std::optional<QSize> size; // none: no thumbnail
};

// Keeps failure messages to the case's name, as the function object has nothing readable to print.
void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ThumbnailImages : public testing::TestWithParam<ImageCase>
{
};

TEST_P(ThumbnailImages, FitsImagesIntoTheBoxAndRefusesWhatCannotBeDecodedSafely)
{
    const ImageCase &c = GetParam();
    const std::optional<QImage> image = Thumbnail::fromImageData(c.bytes());
    // For a refused input the empty result is the whole check, and the pixel checks below would
    // have no image to read.
    if (!c.size) {
        EXPECT_FALSE(image);
        return;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), *c.size);
    // This matters for the sixteen-bit case, whose source has 64 bits per pixel: the thumbnail
    // must come out with no more than 32.
    EXPECT_LE(image->depth(), 32);
    // The picture survives the scaling: red on the left, blue on the right.
    const QColor left = image->pixelColor(0, image->height() / 2);
    // The channels are compared with each other and not with exact colours, because JPEG
    // compression and scaling shift the values a little.
    const QColor right = image->pixelColor(image->width() - 1, image->height() / 2);
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
}

// Keeps the first half of the bytes, so the data breaks off in the middle as it would after an
// interrupted copy.
QByteArray truncated(const QByteArray &bytes)
{
    return bytes.left(bytes.size() / 2);
}

// The longer side becomes 512 and the other follows in proportion: 2000 by 1000 gives 512 by 256,
// and for 300 by 2000 the width is 300 * 512 / 2000 = 76.8, rounded to 77. An image that already
// fits is not enlarged, so 100 by 50 stays. The refused cases cover a huge claimed size, data cut
// at different places, bytes that are no image, no bytes at all and too many bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailImages,
                         testing::Values(ImageCase{"widePng",
                                                   [] {
                                                       return png({2000, 1000});
                                                   },
                                                   QSize(512, 256)},
                                         ImageCase{"tallPng",
                                                   [] {
                                                       return png({300, 2000});
                                                   },
                                                   QSize(77, 512)},
                                         ImageCase{"smallPngKeepsItsSize",
                                                   [] {
                                                       return png({100, 50});
                                                   },
                                                   QSize(100, 50)},
                                         ImageCase{"jpeg",
                                                   [] {
                                                       return jpeg({800, 600});
                                                   },
                                                   QSize(512, 384)},
                                         ImageCase{"tiff",
                                                   [] {
                                                       return encode(picture({1024, 256}), "TIFF");
                                                   },
                                                   QSize(512, 128)},
                                         ImageCase{"sixteenBitPng",
                                                   [] {
                                                       return encode(picture({600, 600}, QImage::Format_RGBA64), "PNG");
                                                   },
                                                   QSize(512, 512)},
                                         ImageCase{"pngClaimingFiftyThousandSquare",
                                                   [] { return pngHeaderClaiming(50000, 50000); }, std::nullopt},
                                         ImageCase{"truncatedJpeg",
                                                   [] {
                                                       return truncated(jpeg({800, 600}));
                                                   },
                                                   std::nullopt},
                                         ImageCase{"jpegCutBeforeItsData",
                                                   [] {
                                                       return jpeg({800, 600}).left(200);
                                                   },
                                                   std::nullopt},
                                         ImageCase{"truncatedPng",
                                                   [] {
                                                       return truncated(png({800, 600}));
                                                   },
                                                   std::nullopt},
                                         ImageCase{"notAnImage", [] { return QByteArray("plain text, not pixels"); },
                                                   std::nullopt},
                                         ImageCase{"empty", [] { return QByteArray(); }, std::nullopt},
                                         ImageCase{"largerThanTheInputBound",
                                                   [] {
                                                       // Begins with a small valid PNG, so the length is
                                                       // what rules it out: the zeros alone reach the
                                                       // bound, and the PNG's own bytes take the total past
                                                       // it.
                                                       QByteArray bytes = png({10, 10});
                                                       bytes.append(QByteArray(Thumbnail::maximumInputSize, '\0'));
                                                       return bytes;
                                                   },
                                                   std::nullopt}),
                         [](const testing::TestParamInfo<ImageCase> &info) { return info.param.name; });

// A page of 1200 by 600 is scaled by 512 / 1200, which gives 512 by 256.
TEST(Thumbnail, RendersTheFirstPdfPageOnWhiteAtItsFittedSize)
{
    const std::optional<QImage> page = Thumbnail::fromPDFData(onePagePdf({1200, 600}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(512, 256));
    // The page is painted on an opaque background. Without one, the parts it leaves blank would be
    // transparent and not white.
    EXPECT_FALSE(page->hasAlphaChannel());
    // Two points on the middle column, 32 pixels from the top and 32 from the bottom edge: the
    // first lies in the red part of the sample page, the second where nothing is drawn.
    const QColor top = page->pixelColor(256, 32);
    const QColor bottom = page->pixelColor(256, 224);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 60);
    EXPECT_EQ(bottom, QColor(Qt::white));

    // A page smaller than the box keeps its size, as small images do.
    const std::optional<QImage> small = Thumbnail::fromPDFData(onePagePdf({200, 100}));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(200, 100));
}

// Covers a document with no pages, one cut to a third of its length, a bare header line, plain
// text and no data. The start of the failing input is printed to tell them apart.
TEST(Thumbnail, RefusesPdfDataWithoutAPage)
{
    const QByteArray pdf = onePagePdf({200, 100});
    for (const QByteArray &bytes : {pdfWithoutPages(), pdf.left(pdf.size() / 3), QByteArray("%PDF-1.7\n"),
                                    QByteArray("not a document"), QByteArray()})
        EXPECT_FALSE(Thumbnail::fromPDFData(bytes)) << bytes.left(40).constData();
}

// The last three cases are refused: a drawing of zero size, a tag that is never closed and text
// that is not SVG.
TEST(Thumbnail, DrawsSvgAtItsOwnSizeFittedIntoTheBox)
{
    const struct
    {
        QByteArray svg;
        std::optional<QSize> size;
    } cases[] = {
        {svg(1024, 512), QSize(512, 256)}, {svg(20, 10), QSize(20, 10)},
        {svg(0, 0), std::nullopt},         {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"", std::nullopt},
        {"no drawing", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QImage> image = Thumbnail::fromSVGData(c.svg);
        // Ends the test when a result and its expectation disagree, so after the next check both
        // are known to hold a value and can be read.
        ASSERT_EQ(image.has_value(), c.size.has_value()) << c.svg.constData();
        if (!image)
            continue;
        EXPECT_EQ(image->size(), *c.size);
        // The middle pixel shows that the drawing was really rendered and that the image is not
        // just a blank of the right size.
        EXPECT_EQ(image->pixelColor(image->width() / 2, image->height() / 2).green(), 128);
    }
}

// Sets up one regular file of ten bytes and one named pipe, then tries them along with a folder, a
// missing path and a device.
TEST(Thumbnail, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString small = folder.filePath(QStringLiteral("small.bin"));
    const QString fifo = folder.filePath(QStringLiteral("pipe.png"));
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    // Closing flushes the ten bytes to disk before they are read back.
    file.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_EQ(Thumbnail::readFile(small), QByteArray("0123456789"));
    // The limit is inclusive: ten bytes pass a limit of 10 and are refused at 9. A file over the
    // limit gives nothing, not its first bytes.
    EXPECT_EQ(Thumbnail::readFile(small, 10), QByteArray("0123456789"));
    EXPECT_FALSE(Thumbnail::readFile(small, 9));
    // Opening a pipe would wait for a writer that never comes.
    EXPECT_FALSE(Thumbnail::readFile(fifo));
    EXPECT_FALSE(Thumbnail::readFile(folder.path()));
    EXPECT_FALSE(Thumbnail::readFile(folder.filePath(QStringLiteral("missing.png"))));
    // A device that delivers zeros without end, so reading until the end of the file would never
    // finish.
    EXPECT_FALSE(Thumbnail::readFile(QStringLiteral("/dev/zero")));
}

} // namespace

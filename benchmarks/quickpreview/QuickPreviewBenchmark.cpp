// Times the quick preview in the real program: from the Space key in the item list to the preview window's
// first painted frame, and to the frame that shows the decoded image, for a 4000 x 3000 JPEG and PNG. Cold is the
// first preview in a new process (one process per sample), warm a preview in a process that has shown one.
// Prints medians and the slowest sample in milliseconds, how many samples missed 100 ms, and the peak resident
// memory. Started by run.sh, which provides the X server and private folders.
#include "BenchmarkSupport.h"

#include "App/Core/AppDelegate.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/QuickPreviewImageView.h"
#include "App/Panel/QuickPreviewPopover.h"
#include "Platform/Platform.h"
#include "TavrelinKit/AppGroupPersistentContainer.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr double limitMs = 100.0;

qint64 wallNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Notes when the preview window has finished its first paint, and when the image view has painted an image.
class PaintWatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    qint64 framePaintedAt = 0;
    qint64 imagePaintedAt = 0;

    void reset() { framePaintedAt = imagePaintedAt = 0; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool result = QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(receiver);
            if (qobject_cast<QuickPreviewPopover *>(widget->window())) {
                if (framePaintedAt == 0)
                    framePaintedAt = wallNanoseconds();
                auto *image = qobject_cast<QuickPreviewImageView *>(widget);
                if (image && !image->image().isNull() && imagePaintedAt == 0)
                    imagePaintedAt = wallNanoseconds();
            }
        }
        return result;
    }
};

PaintWatchingApplication *app()
{
    return static_cast<PaintWatchingApplication *>(QCoreApplication::instance());
}

struct Stats
{
    double median = 0;
    double max = 0;
    int misses = 0;
};

Stats stats(QList<double> values)
{
    Stats result;
    if (values.isEmpty())
        return result;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    result.max = values.last();
    result.misses = int(std::count_if(values.begin(), values.end(), [](double v) { return v > limitMs; }));
    return result;
}

// A photograph-like picture: soft light, shapes and grain, so that both formats have realistic sizes.
QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient light(QPointF(1200, 900), 3200);
    light.setColorAt(0, QColor(250, 220, 170));
    light.setColorAt(1, QColor(30, 60, 110));
    painter.fillRect(image.rect(), light);
    std::mt19937 random(7);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 400; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(int(random() % 256), int(random() % 256), int(random() % 256), 90));
        painter.drawEllipse(QPointF(random() % 4000, random() % 3000), random() % 300 + 20, random() % 300 + 20);
    }
    painter.end();
    for (int y = 0; y < image.height(); y += 2) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); x += 3)
            line[x] = qRgb(qRed(line[x]) ^ (random() & 7), qGreen(line[x]), qBlue(line[x]) ^ (random() & 7));
    }
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// The PNG newest (row 0), the JPEG below it (row 1).
void seedStore()
{
    QDir().mkpath(AppGroupPersistentContainer::defaultDirectoryPath());
    PersistenceController store(AppGroupPersistentContainer::defaultStorePath());
    store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();
    PasteList::getOrCreateDefaultAllList(context);
    const QImage picture = photo();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int age = 1;
    for (const auto &[type, format] :
         {std::pair{CommonPasteboardType::jpeg, "JPEG"}, {CommonPasteboardType::png, "PNG"}}) {
        const QByteArray bytes = encoded(picture, format);
        std::printf("%s: %lld bytes\n", format, qlonglong(bytes.size()));
        auto *item = new PasteItem(context);
        item->setTimestamp(now.addSecs(-10 * age--));
        item->setChecksum(Checksum::getSHA1Hash(bytes));
        item->setBaseUniformType(CommonPasteboardType::image);
        item->setSecondaryUniformType(type);
        item->setThumbnailImage(encoded(picture.scaled(360, 270), "PNG"));
        item->setCopyCount(1);
        auto *data = new PasteItemData(context);
        data->savePasteboardData({{type, bytes}});
        data->markModified();
        item->setItemData(data);
        item->markModified();
    }
    context->save();
}

struct Program
{
    std::unique_ptr<AppDelegate> delegate;

    bool start()
    {
        Platform::setUpDefault();
        delegate = std::make_unique<AppDelegate>(QStringList{QStringLiteral("AutoTest")});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        if (!runUntil([&] {
                return delegate->windowViewModel->coreDataIsReady() && delegate->windowViewModel->selectedList();
            }))
            return false;
        delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
        return runUntil([&] { return itemList() && itemList()->itemModel()->rowCount() == 2; });
    }
    PasteItemViewController *itemList() const
    {
        auto *content = qobject_cast<MainContainerViewController *>(delegate->floatingMainViewController.data());
        return content && content->pasteViewController()
                   ? content->pasteViewController()->findChild<PasteItemViewController *>()
                   : nullptr;
    }

    // One preview of the row: Space, until the decoded image is on screen; then Space again to close it.
    // Answers (first frame, image shown) in milliseconds, or none when the preview did not show.
    std::optional<std::pair<double, double>> preview(int row)
    {
        PasteItemViewController *list = itemList();
        list->collectionView()->clearSelection();
        list->collectionView()->selectItemManually(row, FirstResponderCollectionView::ScrollPosition::none, true);
        runUntil([] { return false; }, 150);
        app()->reset();
        const qint64 start = wallNanoseconds();
        QTest::keyClick(list->collectionView(), Qt::Key_Space);
        if (!runUntil([] { return app()->imagePaintedAt != 0; }))
            return std::nullopt;
        const std::pair<double, double> sample{double(app()->framePaintedAt - start) / 1e6,
                                               double(app()->imagePaintedAt - start) / 1e6};
        QTest::keyClick(list->collectionView(), Qt::Key_Space);
        runUntil([&] { return !list->quickPreviewPopover(); });
        runUntil([] { return false; }, 50);
        return sample;
    }
};

int coldOnly(int row)
{
    Program program;
    if (!program.start())
        return 1;
    const auto sample = program.preview(row);
    if (!sample)
        return 1;
    std::printf("%f %f\n", sample->first, sample->second);
    return 0;
}

void print(QTextStream &out, const QString &what, const QList<double> &samples)
{
    const Stats s = stats(samples);
    out << what << " (ms, median of " << samples.size() << "): " << s.median << "  (max " << s.max << ", " << s.misses
        << " over " << limitMs << ")\n";
}

} // namespace

int main(int argc, char *argv[])
{
    PaintWatchingApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (const qsizetype cold = arguments.indexOf(QStringLiteral("--cold")); cold >= 0)
        return coldOnly(arguments.value(cold + 1).toInt());

    QTextStream out(stdout);
    seedStore();
    const int runs = 20;
    const QList<std::pair<QString, int>> kinds = {{u"JPEG"_qs, 1}, {u"PNG"_qs, 0}};

    // Cold: the first preview of a new process, one process per sample.
    QHash<QString, QList<double>> coldFrames, coldImages;
    for (const auto &[name, row] : kinds) {
        for (int i = 0; i < 5; ++i) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {u"--cold"_qs, QString::number(row)});
            child.waitForFinished(60000);
            const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
            if (child.exitCode() != 0 || values.size() != 2) {
                out << name << ": a cold run failed\n";
                continue;
            }
            coldFrames[name].append(values.at(0).toDouble());
            coldImages[name].append(values.at(1).toDouble());
        }
    }

    Program program;
    if (!program.start()) {
        out << "the program did not start\n";
        return 1;
    }
    // One preview of each first, so that the samples are warm.
    for (const auto &[name, row] : kinds)
        program.preview(row);
    QHash<QString, QList<double>> frames, images;
    for (int i = 0; i < runs; ++i) {
        for (const auto &[name, row] : kinds) {
            if (const auto sample = program.preview(row)) {
                frames[name].append(sample->first);
                images[name].append(sample->second);
            } else {
                // A preview that never showed is a miss, not a gap.
                frames[name].append(1e9);
                images[name].append(1e9);
            }
        }
    }

    for (const auto &[name, row] : kinds) {
        print(out, name + u" 4000x3000, Space to first painted frame, warm"_qs, frames[name]);
        print(out, name + u" 4000x3000, Space to the image on screen, warm"_qs, images[name]);
        print(out, name + u" 4000x3000, Space to first painted frame, cold"_qs, coldFrames[name]);
        print(out, name + u" 4000x3000, Space to the image on screen, cold"_qs, coldImages[name]);
    }
    out << "peak resident memory (MB): " << double(statusKilobytes("VmHWM:")) / 1024 << "\n";
    return 0;
}

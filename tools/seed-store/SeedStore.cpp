// Fills a store with items, the first given one oldest, so the end-to-end tests and the benchmarks start from
// a known history:
//
//     tavrelin-seed-store [--store PATH] TEXT...            one text item per argument
//     tavrelin-seed-store [--store PATH] --count N [--images M]
//                                                            N generated items of mixed text sizes, M of them
//                                                            images, spread through the history
//     --list NAME                                            also a normal list of that name (repeatable)
//     --into NAME                                            the given texts go into that normal list
//
// Without --store the items go into the application's own store ($XDG_DATA_HOME/tavrelin/Tavrelin.sqlite).
#include "App/Core/EnglishStringTable.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <memory>
#include <random>

namespace {

constexpr int kBatchSize = 2000;

const QStringList &words()
{
    static const QStringList list = {
        u"clipboard"_qs,
        u"history"_qs,
        u"panel"_qs,
        u"search"_qs,
        u"paste"_qs,
        u"copy"_qs,
        u"item"_qs,
        u"list"_qs,
        u"river"_qs,
        u"mountain"_qs,
        u"window"_qs,
        u"report"_qs,
        u"meeting"_qs,
        u"café"_qs,
        u"résumé"_qs,
        u"naïve"_qs,
        u"über"_qs,
        u"señor"_qs,
        u"data"_qs,
        u"value"_qs,
        u"function"_qs,
        u"return"_qs,
        u"https://example.org/page"_qs,
        u"42"_qs,
        u"2025"_qs,
        u"Lorem"_qs,
        u"ipsum"_qs,
        u"dolor"_qs,
        u"sit"_qs,
        u"amet"_qs,
    };
    return list;
}

QString generatedText(std::mt19937 &random, int index)
{
    // Most copies are short; some are paragraphs, a few are whole documents.
    std::uniform_int_distribution<int> kind(0, 99);
    const int k = kind(random);
    int length = 0;
    if (k < 75)
        length = std::uniform_int_distribution<int>(8, 80)(random);
    else if (k < 99)
        length = std::uniform_int_distribution<int>(200, 2000)(random);
    else
        length = std::uniform_int_distribution<int>(10000, 50000)(random);
    std::uniform_int_distribution<int> pick(0, int(words().size()) - 1);
    std::uniform_int_distribution<int> lineBreak(0, 11);
    QString text = QString::number(index) + u' ';
    while (text.size() < length) {
        text += words().at(pick(random));
        text += lineBreak(random) == 0 ? u'\n' : u' ';
    }
    return text;
}

QByteArray generatedImage(std::mt19937 &random, QSize size)
{
    std::uniform_int_distribution<int> channel(0, 255);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(channel(random), channel(random), channel(random)));
    gradient.setColorAt(1, QColor(channel(random), channel(random), channel(random)));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The normal list of that name, made (after the lists there are) when the store has none.
PasteList *normalList(ManagedObjectContext *context, const QString &name)
{
    if (PasteList *list = PasteList::fetchList(name, context))
        return list;
    auto *list = new PasteList(context);
    list->setName(name);
    list->setListType(PasteList::normalListType);
    list->setListStyle(1);
    list->setSortWeight(0);
    list->markModified();
    return list;
}

PasteItem *insertText(ManagedObjectContext *context, const QString &text, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    const QByteArray bytes = text.toUtf8();
    item->setText(text);
    item->setTimestamp(timestamp);
    item->setChecksum(Checksum::getSHA1Hash(bytes));
    item->setBaseUniformType(CommonPasteboardType::text);
    item->setSecondaryUniformType(CommonPasteboardType::string);
    item->setCopyCount(1);
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{CommonPasteboardType::string, bytes}});
    data->markModified();
    item->setItemData(data);
    item->markModified();
    return item;
}

void insertImage(ManagedObjectContext *context, const QByteArray &png, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    item->setTimestamp(timestamp);
    item->setChecksum(Checksum::getSHA1Hash(png));
    item->setBaseUniformType(CommonPasteboardType::image);
    item->setSecondaryUniformType(CommonPasteboardType::png);
    item->setThumbnailImage(png);
    item->setCopyCount(1);
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{CommonPasteboardType::png, png}});
    data->markModified();
    item->setItemData(data);
    item->markModified();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    EnglishStringTable::install();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fills a store with clipboard items."));
    parser.addHelpOption();
    const QCommandLineOption storeOption(QStringLiteral("store"), QStringLiteral("The store file."),
                                         QStringLiteral("path"));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Generate this many items."),
                                         QStringLiteral("n"));
    const QCommandLineOption imagesOption(QStringLiteral("images"),
                                          QStringLiteral("How many of the generated items are images."),
                                          QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Also make a normal list of this name."),
                                        QStringLiteral("name"));
    const QCommandLineOption intoOption(
        QStringLiteral("into"), QStringLiteral("Put the given texts into this normal list."), QStringLiteral("name"));
    parser.addOptions({storeOption, countOption, imagesOption, listOption, intoOption});
    parser.addPositionalArgument(QStringLiteral("text"), QStringLiteral("Texts to store, oldest first."),
                                 QStringLiteral("[text...]"));
    parser.process(app);

    QTextStream err(stderr);
    std::unique_ptr<PersistenceController> own;
    PersistenceController *store = nullptr;
    if (parser.isSet(storeOption)) {
        own = std::make_unique<PersistenceController>(parser.value(storeOption));
        store = own.get();
    } else {
        store = &PersistenceController::shared();
    }

    try {
        store->loadPersistentStoresAndWait();
        ManagedObjectContext *context = store->viewContext();
        PasteList::getOrCreateDefaultAllList(context);
        for (const QString &name : parser.values(listOption))
            normalList(context, name);
        PasteList *into = parser.isSet(intoOption) ? normalList(context, parser.value(intoOption)) : nullptr;

        const QStringList texts = parser.positionalArguments();
        const int count = parser.isSet(countOption) ? parser.value(countOption).toInt() : 0;
        const int images = std::min(count, parser.value(imagesOption).toInt());
        const int total = int(texts.size()) + count;
        // Seconds apart, ending now, so the newest is the last one given.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-total);

        int pending = 0;
        auto saveBatch = [&](bool force) {
            if (pending == 0 || (!force && pending < kBatchSize))
                return;
            context->save();
            context->reset();
            pending = 0;
        };
        for (int i = 0; i < texts.size(); ++i) {
            PasteItem *item = insertText(context, texts.at(i), start.addSecs(i));
            if (into)
                item->setList(into);
            ++pending;
        }
        std::mt19937 random(20250101);
        const int imageEvery = images > 0 ? std::max(1, count / images) : 0;
        int imagesMade = 0;
        for (int i = 0; i < count; ++i) {
            const QDateTime timestamp = start.addSecs(int(texts.size()) + i);
            if (imageEvery > 0 && i % imageEvery == 0 && imagesMade < images) {
                const QSize size(std::uniform_int_distribution<int>(120, 480)(random),
                                 std::uniform_int_distribution<int>(80, 320)(random));
                insertImage(context, generatedImage(random, size), timestamp);
                ++imagesMade;
            } else {
                insertText(context, generatedText(random, i), timestamp);
            }
            ++pending;
            saveBatch(false);
        }
        saveBatch(true);
        context->save();
    } catch (const StoreError &error) {
        err << "tavrelin-seed-store: " << error.message() << '\n';
        return 1;
    }
    return 0;
}

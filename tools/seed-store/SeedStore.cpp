// Fills a store with items, the first given one oldest, so the end-to-end tests and the benchmarks start from
// a known history:
//
//     tavrelin-seed-store [--store PATH] TEXT...            one text item per argument
//     tavrelin-seed-store [--store PATH] --count N [--images M]
//                                                            N generated items of mixed text sizes, M of them
//                                                            images, spread through the history
//     tavrelin-seed-store [--store PATH] --kinds            one item of each kind the cells show (a colour,
//                                                            rich texts, an image, links, a file, an empty item,
//                                                            an item from an application with an icon)
//     --list NAME                                            also a normal list of that name (repeatable)
//     --into NAME                                            the given texts go into that normal list
//
// Without --store the items go into the application's own store ($XDG_DATA_HOME/tavrelin/Tavrelin.sqlite).
#include "App/Core/EnglishStringTable.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/AttributedString.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/RtfWriter.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/StoredBytes.h"
#include "support/PlainTextCapture.h"
#include "support/PreviousVersionStore.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace {

// Items inserted before the context is saved and reset, so that a large --count does not keep all
// of its objects in one context. With 5000 generated items and no texts, saves come after 2000 and
// 4000, and the last 1000 go in the forced save.
constexpr int kBatchSize = 2000;

// The words people copy: a few hundred common English words, accented and non-Latin words, and thousands of
// made-up words built from syllables, drawn with a falling (Zipf-like) frequency so that some words are in most
// items and most words in few.
const QStringList &words()
{
    // Built once, on first use. The order matters: a word's position is its rank in randomWord, so
    // the words at the top are drawn most often and the made-up ones at the end least.
    static const QStringList list = [] {
        QStringList result = {
            u"the"_qs,
            u"be"_qs,
            u"to"_qs,
            u"of"_qs,
            u"and"_qs,
            u"a"_qs,
            u"in"_qs,
            u"that"_qs,
            u"have"_qs,
            u"it"_qs,
            u"for"_qs,
            u"not"_qs,
            u"on"_qs,
            u"with"_qs,
            u"he"_qs,
            u"as"_qs,
            u"you"_qs,
            u"do"_qs,
            u"at"_qs,
            u"this"_qs,
            u"but"_qs,
            u"his"_qs,
            u"by"_qs,
            u"from"_qs,
            u"they"_qs,
            u"we"_qs,
            u"say"_qs,
            u"her"_qs,
            u"she"_qs,
            u"or"_qs,
            u"an"_qs,
            u"will"_qs,
            u"my"_qs,
            u"one"_qs,
            u"all"_qs,
            u"would"_qs,
            u"there"_qs,
            u"their"_qs,
            u"what"_qs,
            u"so"_qs,
            u"up"_qs,
            u"out"_qs,
            u"if"_qs,
            u"about"_qs,
            u"who"_qs,
            u"get"_qs,
            u"which"_qs,
            u"go"_qs,
            u"me"_qs,
            u"when"_qs,
            u"make"_qs,
            u"can"_qs,
            u"like"_qs,
            u"time"_qs,
            u"no"_qs,
            u"just"_qs,
            u"him"_qs,
            u"know"_qs,
            u"take"_qs,
            u"people"_qs,
            u"into"_qs,
            u"year"_qs,
            u"your"_qs,
            u"good"_qs,
            u"some"_qs,
            u"could"_qs,
            u"them"_qs,
            u"see"_qs,
            u"other"_qs,
            u"than"_qs,
            u"then"_qs,
            u"now"_qs,
            u"look"_qs,
            u"only"_qs,
            u"come"_qs,
            u"its"_qs,
            u"over"_qs,
            u"think"_qs,
            u"also"_qs,
            u"back"_qs,
            u"after"_qs,
            u"use"_qs,
            u"two"_qs,
            u"how"_qs,
            u"our"_qs,
            u"work"_qs,
            u"first"_qs,
            u"well"_qs,
            u"way"_qs,
            u"even"_qs,
            u"new"_qs,
            u"want"_qs,
            u"because"_qs,
            u"any"_qs,
            u"these"_qs,
            u"give"_qs,
            u"day"_qs,
            u"most"_qs,
            u"us"_qs,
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
            u"project"_qs,
            u"invoice"_qs,
            u"address"_qs,
            u"deadline"_qs,
            u"schedule"_qs,
            u"budget"_qs,
            u"customer"_qs,
            u"function"_qs,
            u"return"_qs,
            u"value"_qs,
            u"data"_qs,
            u"error"_qs,
            u"server"_qs,
            u"request"_qs,
            u"management"_qs,
            u"development"_qs,
            u"environment"_qs,
            u"statement"_qs,
            u"agreement"_qs,
            u"requirement"_qs,
            u"department"_qs,
            u"implementation"_qs,
            u"configuration"_qs,
            u"information"_qs,
            u"application"_qs,
            u"Lorem"_qs,
            u"ipsum"_qs,
            u"dolor"_qs,
            u"sit"_qs,
            u"amet"_qs,
            u"café"_qs,
            u"résumé"_qs,
            u"naïve"_qs,
            u"über"_qs,
            u"señor"_qs,
            u"Zürich"_qs,
            u"Málaga"_qs,
            u"crème"_qs,
            u"façade"_qs,
            u"Straße"_qs,
            u"Łódź"_qs,
            u"Dvořák"_qs,
            u"Ελλάδα"_qs,
            u"東京"_qs,
            u"Москва"_qs,
            u"서울"_qs,
            u"https://example.org/page"_qs,
            u"42"_qs,
            u"2025"_qs,
        };
        // A syllable is an onset, a vowel and a coda. The empty coda stands three times among the
        // 13, so about three syllables in thirteen end in their vowel. No onset is empty, so a
        // word has at least a first letter to capitalise.
        static const char *const onsets[] = {"b",  "c",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",  "n",
                                             "p",  "qu", "r",  "s",  "t",  "v",  "w",  "z",  "br", "cl", "dr",
                                             "fl", "gr", "pl", "pr", "sh", "st", "th", "tr", "ch", "sp"};
        static const char *const vowels[] = {"a", "e", "i", "o", "u", "y", "ai", "ea", "ou", "io", "ee", "oa"};
        static const char *const codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng"};
        // The fixed seed gives the same vocabulary on each run of a build, so searches in tests
        // and benchmarks meet the same words.
        std::mt19937 random(7);
        // Starts with the written-out words, so a made-up word that equals one of them is dropped
        // too. The set also spares a scan of the growing list for each candidate.
        QSet<QString> seen(result.cbegin(), result.cend());
        // Counts accepted words, the written-out ones included; a duplicate adds nothing and the
        // loop simply tries again.
        while (result.size() < 6000) {
            QString word;
            const int syllables = std::uniform_int_distribution<int>(1, 4)(random);
            for (int s = 0; s < syllables; ++s) {
                word += QLatin1String(onsets[random() % std::size(onsets)]);
                word += QLatin1String(vowels[random() % std::size(vowels)]);
                word += QLatin1String(codas[random() % std::size(codas)]);
            }
            // One word in ten gets a capital. The check for duplicates comes afterwards and is
            // case-sensitive, so both spellings of a word can be in the list.
            if (random() % 10 == 0)
                word[0] = word[0].toUpper();
            if (!seen.contains(word)) {
                seen.insert(word);
                result.append(word);
            }
        }
        return result;
    }();
    return list;
}

// Zipf-like: the word of rank r is drawn with a weight of 1 / (r + 10).
const QString &randomWord(std::mt19937 &random)
{
    // Running sums of the weights, one for each rank: 0.1, then 0.1 + 1/11 = 0.191, then 0.274 and
    // so on. Each word owns the stretch between the sum before it and its own, which is as wide as
    // its weight. Computed once, so words() must not change its length afterwards.
    static const std::vector<double> cumulative = [] {
        std::vector<double> sums;
        double sum = 0;
        for (qsizetype rank = 0; rank < words().size(); ++rank)
            sums.push_back(sum += 1.0 / double(rank + 10));
        return sums;
    }();
    const double point = std::uniform_real_distribution<double>(0, cumulative.back())(random);
    // The first sum not below the point belongs to the word drawn: a point of 0.15 passes over 0.1
    // and stops at 0.191, which is rank 1, "be". The binary search keeps this cheap for texts of
    // thousands of words.
    const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), point);
    // The limit keeps the index inside the list even if no sum reached the point.
    return words().at(std::min<qsizetype>(found - cumulative.begin(), words().size() - 1));
}

// Draws a length, then that many words, all from the caller's generator, so a text depends on what
// was drawn before it as well as on the index. The index itself only decides the number in front:
// item 20 starts with "20 ", item 21 with a word.
QString generatedText(std::mt19937 &random, int index)
{
    // Sizes from one word to pages: mostly words and sentences, some paragraphs, a few pages and, one in ten
    // thousand, a document of up to a hundred pages.
    const int k = std::uniform_int_distribution<int>(0, 99999)(random);
    int wordCount = 0;
    // The limits split 100000 equal chances: 35% get 1 to 3 words, 50% get 4 to 30, 13% get 30 to
    // 200, 1.8% get 200 to 1500, 0.19% get 1500 to 5000 and 0.01% get 5000 to 15000. A k of 98500,
    // for instance, falls in the fourth range.
    if (k < 35000)
        wordCount = std::uniform_int_distribution<int>(1, 3)(random);
    else if (k < 85000)
        wordCount = std::uniform_int_distribution<int>(4, 30)(random);
    else if (k < 98000)
        wordCount = std::uniform_int_distribution<int>(30, 200)(random);
    else if (k < 99800)
        wordCount = std::uniform_int_distribution<int>(200, 1500)(random);
    else if (k < 99990)
        wordCount = std::uniform_int_distribution<int>(1500, 5000)(random);
    else
        wordCount = std::uniform_int_distribution<int>(5000, 15000)(random);
    // One gap between words in sixteen is a line break, the others are spaces.
    std::uniform_int_distribution<int> lineBreak(0, 15);
    QString text;
    // Every tenth item is numbered, like a copied list entry or ticket.
    if (index % 10 == 0)
        text = QString::number(index) + u' ';
    for (int i = 0; i < wordCount; ++i) {
        if (i > 0)
            text += lineBreak(random) == 0 ? u'\n' : u' ';
        text += randomWord(random);
    }
    // Texts of up to three words stay bare, like a copied name or term; longer ones end as a
    // sentence does.
    if (wordCount > 3)
        text += u'.';
    return text;
}

// A PNG of the given size with a gradient between two random colours from corner to corner.
// Drawing the colours advances the caller's generator, so successive images differ while a fixed
// seed still repeats the series.
QByteArray generatedImage(std::mt19937 &random, QSize size)
{
    std::uniform_int_distribution<int> channel(0, 255);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(channel(random), channel(random), channel(random)));
    gradient.setColorAt(1, QColor(channel(random), channel(random), channel(random)));
    // A QImage made from a size starts with undefined pixels, so the fill has to cover all of it.
    painter.fillRect(image.rect(), gradient);
    // Painting must be finished before the image is encoded.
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
    // A list that is already there is returned unchanged; the settings below apply only to a new
    // one.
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

void insertImage(ManagedObjectContext *context, const QByteArray &png, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    item->setTimestamp(timestamp);
    // Taken over the encoded bytes, so two images share a checksum only when their PNG data is the
    // same.
    item->setChecksum(Checksum::getSHA1Hash(png));
    item->setBaseUniformType(CommonPasteboardType::image);
    item->setSecondaryUniformType(CommonPasteboardType::png);
    // The full picture serves as its own thumbnail; nothing is scaled down here.
    item->setThumbnailImage(png);
    item->setCopyCount(1);
    // The pasteboard bytes live in an object of their own, linked to the item, which itself
    // carries only the thumbnail and the descriptive fields.
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{CommonPasteboardType::png, png}});
    data->markModified();
    item->setItemData(data);
    item->markModified();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An item whose pasteboard data is its text (none without text).
PasteItem *insertKind(ManagedObjectContext *context, const QString &key, const QString &baseType,
                      const QDateTime &timestamp, const QString &text = QString())
{
    auto *item = new PasteItem(context);
    item->setTimestamp(timestamp);
    // Hashes the key rather than the content, so kinds without any text still get different
    // checksums, and the same ones on each run.
    item->setChecksum(Checksum::getSHA1Hash(key.toUtf8()));
    item->setBaseUniformType(baseType);
    item->setCopyCount(1);
    // Tests for null, not for empty: leaving the argument out means no text and no data object,
    // while an empty but non-null string would get both.
    if (!text.isNull()) {
        item->setText(text);
        auto *data = new PasteItemData(context);
        data->savePasteboardData({{CommonPasteboardType::string, text.toUtf8()}});
        data->markModified();
        item->setItemData(data);
    }
    item->markModified();
    return item;
}

// One item of each kind, oldest first: what the cells' screenshots show.
void insertKinds(ManagedObjectContext *context, const QDateTime &start)
{
    // Each call of next() gives a time one second later, so the order of the calls below is the
    // order in the history. The nine kinds take start to start + 8 seconds.
    int second = 0;
    auto next = [&] { return start.addSecs(second++); };

    PasteItem *fromApp =
        insertKind(context, u"app"_qs, CommonPasteboardType::text, next(), u"Copied in an application with an icon"_qs);
    // The application is an object of its own, and the item refers to it in two ways: through the
    // link set by setApp and through a copy of its bundle ID.
    auto *app = new Application(context);
    app->setBundleID(u"org.example.Sketch"_qs);
    app->setName(u"Sketch Pad"_qs);
    QImage icon(64, 64, QImage::Format_ARGB32);
    // Clears the undefined pixels, and leaves the corners outside the rounded square see-through.
    icon.fill(Qt::transparent);
    {
        // The inner scope ends the painter before pngOf reads the icon.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x2E, 0x7D, 0x32));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        painter.setBrush(QColor(0xFF, 0xEB, 0x3B));
        painter.drawEllipse(QRectF(18, 18, 28, 28));
    }
    app->setIcon(pngOf(icon));
    app->markModified();
    fromApp->setApp(app);
    fromApp->setAppBundleID(app->bundleID());

    // Neither a type nor a text, so insertKind attaches no pasteboard data either.
    insertKind(context, u"empty"_qs, QString(), next());

    insertKind(context, u"file"_qs, CommonPasteboardType::fileURL, next(), u"quarterly-report.pdf"_qs);

    PasteItem *link =
        insertKind(context, u"link"_qs, CommonPasteboardType::url, next(), u"https://example.org/plain-link"_qs);
    // The address is stored as a URL besides being the item's text. This link gets no title or
    // thumbnail, unlike the next one, so both looks of a link are present.
    link->saveURL(QUrl(u"https://example.org/plain-link"_qs));

    PasteItem *linkWithThumbnail = insertKind(context, u"link-thumbnail"_qs, CommonPasteboardType::url, next(),
                                              u"https://example.org/with-preview"_qs);
    linkWithThumbnail->saveURL(QUrl(u"https://example.org/with-preview"_qs));
    linkWithThumbnail->setTitle(u"Example page"_qs);
    // One fixed-seed generator serves both pictures below, in this order. They therefore look the
    // same on each run but differ from each other; moving one call before the other would change
    // both.
    std::mt19937 random(7);
    linkWithThumbnail->setThumbnailImage(generatedImage(random, QSize(240, 120)));

    // Without a text, insertKind adds no pasteboard data: this item has a picture to show but,
    // unlike those from insertImage, no PNG bytes to paste.
    PasteItem *image = insertKind(context, u"image"_qs, CommonPasteboardType::image, next());
    image->setSecondaryUniformType(CommonPasteboardType::png);
    image->setThumbnailImage(generatedImage(random, QSize(300, 200)));

    // Both colours are set explicitly, so this item shows rich text that brings its own colours,
    // whereas the next rich item sets none and differs from plain text only by its bold beginning.
    TextAttributes blackOnWhite;
    blackOnWhite.foregroundColor = Qt::black;
    blackOnWhite.backgroundColor = Qt::white;
    PasteItem *boxed = insertKind(context, u"rtf-black-on-white"_qs, CommonPasteboardType::text, next(),
                                  u"Black text on a white background"_qs);
    boxed->setSecondaryUniformType(CommonPasteboardType::rtf);
    boxed->setRtfData(RtfWriter::write(AttributedString(boxed->text(), blackOnWhite)));

    PasteItem *plainRich = insertKind(context, u"rtf-uncoloured"_qs, CommonPasteboardType::text, next(),
                                      u"Rich text without colours of its own"_qs);
    plainRich->setSecondaryUniformType(CommonPasteboardType::rtf);
    TextAttributes bold;
    bold.bold = true;
    // The bold attributes cover only the first part; the appended part is given none. Together the
    // two parts spell the item's plain text.
    AttributedString rich(u"Rich text "_qs, bold);
    rich.append(u"without colours of its own"_qs);
    plainRich->setRtfData(RtfWriter::write(rich));

    PasteItem *color = insertKind(context, u"color"_qs, CommonPasteboardType::text, next(), u"#FF8800"_qs);
    color->setSecondaryUniformType(CommonPasteboardType::color);
    // The same colour as the item's text, #FF8800, now as a number.
    color->setColorHex(0xFF8800);
}

// Rewrites the store as the first version wrote it: a trigram index with positions over folded copies of the whole
// texts, none of the later tables, and its version number. Stores of that form are what a migration starts from.
bool writeAsThePreviousVersion(const QString &path, QTextStream &err)
{
    sqlite3 *db = nullptr;
    // Opened without the create flag, so a wrong path fails instead of leaving a new, empty
    // database.
    bool done = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (done) {
        // SQLite keeps tokenizers and functions per connection, so they must be registered on this
        // one before the script runs.
        ShortNeedleTokenizer::registerWith(db);
        StoredBytes::registerFunctions(db);
        sqlite3_busy_timeout(db, 10000);
        char *error = nullptr;
        // Runs the statements in turn and stops at the first that fails; the message it then sets
        // is SQLite's memory, released below with sqlite3_free, which also accepts null.
        done = sqlite3_exec(db, previousVersionScript().constData(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!done)
            err << "tavrelin-seed-store: the previous version could not be written: " << error << '\n';
        sqlite3_free(error);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then; closing
    // a null handle does nothing.
    sqlite3_close(db);
    return done;
}

} // namespace

// Works in three stages that must keep their order: items are inserted through a controller, then
// the search indexes are completed on a direct connection, and last, if asked for, the finished
// store is rewritten in the older form. A failure in one stage ends the program with status 1
// before the next begins.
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
    const QCommandLineOption kindsOption(QStringLiteral("kinds"),
                                         QStringLiteral("One item of each kind the item cells show."));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Also make a normal list of this name."),
                                        QStringLiteral("name"));
    const QCommandLineOption intoOption(
        QStringLiteral("into"), QStringLiteral("Put the given texts into this normal list."), QStringLiteral("name"));
    const QCommandLineOption previousOption(QStringLiteral("previous-version"),
                                            QStringLiteral("Leave the store as the previous version wrote it."));
    parser.addOptions({storeOption, countOption, imagesOption, kindsOption, listOption, intoOption, previousOption});
    parser.addPositionalArgument(QStringLiteral("text"), QStringLiteral("Texts to store, oldest first."),
                                 QStringLiteral("[text...]"));
    parser.process(app);

    QTextStream err(stderr);
    // Holds a controller only when --store names a file; otherwise the shared one is used and this
    // stays empty. The code below goes through store in both cases.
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
        // There cannot be more images than generated items: --count 10 --images 50 makes ten
        // images. A value that is no number counts as 0.
        const int images = std::min(count, parser.value(imagesOption).toInt());
        // Two texts and --count 3 give a total of 5: the texts get start and start + 1, the
        // generated items start + 2 to start + 4, one second before now. The kinds are not
        // counted.
        const int total = int(texts.size()) + count;
        // Seconds apart, ending now, so the newest is the last one given.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-total);

        int pending = 0;
        // Does nothing without pending items or, unless forced, before a batch is full. The reset
        // lets go of the context's objects, so pointers to them should not be used after a call.
        auto saveBatch = [&](bool force) {
            if (pending == 0 || (!force && pending < kBatchSize))
                return;
            context->save();
            context->reset();
            pending = 0;
        };
        // The kinds end 52 seconds before start, so they are older than all texts and generated
        // items of this run. They do not raise the pending count.
        if (parser.isSet(kindsOption))
            insertKinds(context, start.addSecs(-60));
        // No batch is saved in this loop, so the context is not reset while the list in into is
        // still being assigned.
        for (int i = 0; i < texts.size(); ++i) {
            PasteItem *item = insertPlainTextCapture(context, texts.at(i), start.addSecs(i));
            if (into)
                item->setList(into);
            ++pending;
        }
        // A fixed seed of its own makes the generated history repeatable from run to run; only the
        // timestamps move with the clock.
        std::mt19937 random(20250101);
        // The distance between images. With 100 items and 7 images it is 14, so the items 0, 14,
        // 28 and so on up to 84 become images; item 98 would be an eighth, which the check on
        // imagesMade prevents.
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
                insertPlainTextCapture(context, generatedText(random, i), timestamp);
            }
            ++pending;
            // Texts inserted earlier count too: after 1999 of them, the first generated item
            // completes a batch.
            saveBatch(false);
        }
        saveBatch(true);
        // Needed even after the forced batch, which returns early when nothing is pending: with
        // only --kinds or --list, this is the call that saves the new objects.
        context->save();
    } catch (const StoreError &error) {
        err << "tavrelin-seed-store: " << error.message() << '\n';
        return 1;
    }
    // Copied now, because store points to a destroyed controller once own is reset.
    const QString path = store->storePath();
    // Nothing of the store's own may write to the file while its indexes are completed or it is rewritten.
    store->waitForBackgroundTasks();
    // Ends the controller made for --store. The shared one lives on, which is why its background
    // tasks had to finish first.
    own.reset();
    try {
        // The search indexes take in every item before the program exits, as they do in a store in use.
        StoreConnection connection(path, StoreConnection::ReadWrite);
        connection.configure();
        // Works in portions, and stops at the first call that reports nothing done.
        while (SearchIndexBacklog::applySome(connection, 1000) > 0) {
        }
        // Their segments merged as the program merges them when it is idle.
        SearchIndexMerger merger(connection);
        while (merger.step(1000)) {
        }
        // Moves the contents of the write-ahead log into the main file and cuts the log to zero
        // length. It comes last so that the index work is included.
        connection.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (const StoreError &error) {
        err << "tavrelin-seed-store: the search indexes could not be completed: " << error.message() << '\n';
        return 1;
    }
    // By now the connection above has been closed at the end of its block, so the rewrite opens
    // the file with no connection of this function left on it.
    if (parser.isSet(previousOption) && !writeAsThePreviousVersion(path, err))
        return 1;
    return 0;
}

// The store queries the panel runs most, over 100,000 items of realistic text: the newest 50 items matching a
// four-letter search (target: median at most 2 ms), a full refetch of the All list's ordered ids (target:
// median at most 20 ms), and for the texts typed on the way to a search word the item list's first page and
// the whole ordered result that completes it.
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <future>
#include <memory>

namespace {
constexpr int itemCount = 100000;
constexpr int itemsPerSave = 2000;

const char *const words[] = {
    "the",
    "be",
    "to",
    "of",
    "and",
    "a",
    "in",
    "that",
    "have",
    "it",
    "for",
    "not",
    "on",
    "with",
    "he",
    "as",
    "you",
    "do",
    "at",
    "this",
    "but",
    "his",
    "by",
    "from",
    "they",
    "we",
    "say",
    "her",
    "she",
    "or",
    "an",
    "will",
    "my",
    "one",
    "all",
    "would",
    "there",
    "their",
    "what",
    "so",
    "up",
    "out",
    "if",
    "about",
    "who",
    "get",
    "which",
    "go",
    "me",
    "when",
    "make",
    "can",
    "like",
    "time",
    "no",
    "just",
    "him",
    "know",
    "take",
    "people",
    "into",
    "year",
    "your",
    "good",
    "some",
    "could",
    "them",
    "see",
    "other",
    "than",
    "then",
    "now",
    "look",
    "only",
    "come",
    "its",
    "over",
    "think",
    "also",
    "back",
    "after",
    "use",
    "two",
    "how",
    "our",
    "work",
    "first",
    "well",
    "way",
    "even",
    "new",
    "want",
    "because",
    "any",
    "these",
    "give",
    "day",
    "most",
    "us",
    "meeting",
    "project",
    "invoice",
    "password",
    "address",
    "deadline",
    "schedule",
    "report",
    "budget",
    "customer",
    "deployment",
    "function",
    "variable",
    "return",
    "const",
    "string",
    "error",
    "warning",
    "server",
    "database",
    "request",
    "response",
    "token",
    "build",
    "release",
    "review",
    "comment",
    "document",
    "payment",
    "shipping",
    "order",
    "tracking",
    "number",
    "phone",
    "email",
    "calendar",
    "agenda",
    "minutes",
    "summary",
    "draft",
    "final",
    "version",
    "update",
    "change",
    "commit",
    "branch",
    "merge",
    "conflict",
    "résumé",
    "café",
    "naïve",
    "Zürich",
    "São",
    "Paulo",
    "Málaga",
    "crème",
    "brûlée",
    "façade",
    "coöperate",
    "Ångström",
    "Straße",
    "Łódź",
    "Dvořák",
    "Ελλάδα",
    "東京",
    "Москва",
    "quickly",
    "brown",
    "lazy",
    "jumps",
    "management",
    "development",
    "environment",
    "statement",
    "agreement",
    "requirement",
    "department",
    "experiment",
    "implementation",
    "configuration",
    "information",
    "organization",
    "application",
};

QString randomWord(QRandomGenerator &random)
{
    return QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
}

// A mix of what people copy: short snippets, sentences, paragraphs, links and code.
QString realisticText(QRandomGenerator &random)
{
    const int kind = random.bounded(100);
    QStringList parts;
    if (kind < 35) {
        for (int i = 0, n = 1 + random.bounded(5); i < n; ++i)
            parts.append(randomWord(random));
    } else if (kind < 80) {
        for (int i = 0, n = 10 + random.bounded(30); i < n; ++i)
            parts.append(randomWord(random));
        parts.last() += QLatin1Char('.');
    } else if (kind < 88) {
        for (int i = 0, n = 100 + random.bounded(300); i < n; ++i)
            parts.append(randomWord(random));
    } else if (kind < 95) {
        return QStringLiteral("https://www.%1.example/%2/%3?id=%4")
            .arg(randomWord(random), randomWord(random), randomWord(random))
            .arg(random.bounded(1000000));
    } else {
        return QStringLiteral("const %1 = %2(%3, %4); // %5")
            .arg(randomWord(random), randomWord(random), randomWord(random), QString::number(random.bounded(100)),
                 randomWord(random));
    }
    return parts.join(QLatin1Char(' '));
}

struct Store
{
    QTemporaryDir folder;
    std::unique_ptr<PersistenceController> controller;
};

Store &store()
{
    static Store *shared = [] {
        auto *result = new Store;
        // STORE_BENCHMARK_FILE keeps the generated store for later runs (and for looking at it).
        const QString kept = qEnvironmentVariable("STORE_BENCHMARK_FILE");
        const QString path = kept.isEmpty() ? result->folder.path() + QStringLiteral("/Tavrelin.sqlite") : kept;
        const bool reuse = !kept.isEmpty() && QFileInfo::exists(kept);
        result->controller = std::make_unique<PersistenceController>(path);
        result->controller->loadPersistentStoresAndWait();
        if (reuse)
            return result;
        QElapsedTimer timer;
        timer.start();
        QRandomGenerator random(20240301);
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-365);
        for (int first = 0; first < itemCount; first += itemsPerSave) {
            std::promise<void> saved;
            result->controller->performBackgroundTask([&](ManagedObjectContext *context) {
                for (int i = first; i < first + itemsPerSave; ++i) {
                    auto *item = new PasteItem(context);
                    item->setText(realisticText(random));
                    item->setTimestamp(start.addSecs(i * 300));
                    item->setBaseUniformType(QStringLiteral("public.text"));
                    item->setRemovedFromAll(random.bounded(20) == 0);
                    if (random.bounded(10) == 0)
                        item->setTitle(randomWord(random) + QLatin1Char(' ') + randomWord(random));
                    item->markModified();
                }
                context->save();
                context->reset();
                saved.set_value();
            });
            saved.get_future().get();
        }
        std::fprintf(stderr, "Store of %d items made in %.1f s\n", itemCount, double(timer.elapsed()) / 1000.0);
        return result;
    }();
    return *shared;
}

Predicate search(const QString &query)
{
    const auto options = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
    return Predicate::andPredicate(
        {Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), query, options),
                                 Predicate::contains(QStringLiteral("title"), query, options)})});
}

// Very common, common, common with diacritics folded, uncommon (two percent of items) and absent.
const char *const queries[] = {"ment", "cafe", "Zuri", "o be", "wxyz"};

void newestFiftyMatchingASearch(benchmark::State &state)
{
    ManagedObjectContext *context = store().controller->viewContext();
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(search(QString::fromLatin1(queries[state.range(0)])));
    request.setFetchLimit(50);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ObjectID> ids = context->fetchObjectIDs(request);
        found = ids.size();
        benchmark::DoNotOptimize(ids.constData());
    }
    state.SetLabel(std::string(queries[state.range(0)]) + ", " + std::to_string(found) + " found");
}
BENCHMARK(newestFiftyMatchingASearch)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Repetitions(5);

// What the search field holds while "management" is typed, then a text in half of the items and two short
// texts that match nothing.
const char *const typedQueries[] = {"m", "ma", "man", "mana", "management", "ment", "qz", "xq"};

FetchRequest typedSearch(const benchmark::State &state)
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(search(QString::fromLatin1(typedQueries[state.range(0)])));
    return request;
}

// The item list's first page for a keystroke: at most 200 ids, fewer when the head of the order holds few.
void firstPageOfATypedSearch(benchmark::State &state)
{
    ManagedObjectContext *context = store().controller->viewContext();
    const FetchRequest request = typedSearch(state);
    ObjectIDPrefix found;
    for (auto _ : state) {
        found = context->fetchFirstObjectIDs(request, 200);
        benchmark::DoNotOptimize(found.ids.constData());
    }
    state.SetLabel(std::string(typedQueries[state.range(0)]) + ", " + std::to_string(found.ids.size()) + " found" +
                   (found.complete ? ", all" : ""));
}
BENCHMARK(firstPageOfATypedSearch)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Every matching id in order, as the background read that completes the item list's result reads them.
void wholeResultOfATypedSearch(benchmark::State &state)
{
    ManagedObjectContext *context = store().controller->viewContext();
    const FetchRequest request = typedSearch(state);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ObjectID> ids = context->fetchObjectIDs(request);
        found = ids.size();
        benchmark::DoNotOptimize(ids.constData());
    }
    state.SetLabel(std::string(typedQueries[state.range(0)]) + ", " + std::to_string(found) + " found");
}
BENCHMARK(wholeResultOfATypedSearch)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Repetitions(5);

void refetchOfTheAllList(benchmark::State &state)
{
    ManagedObjectContext *context = store().controller->viewContext();
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(
        Predicate::andPredicate({Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false)}));
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ObjectID> ids = context->fetchObjectIDs(request);
        found = ids.size();
        benchmark::DoNotOptimize(ids.constData());
    }
    state.SetLabel(std::to_string(found) + " ids");
}
BENCHMARK(refetchOfTheAllList)->Unit(benchmark::kMillisecond)->Repetitions(5);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    store();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

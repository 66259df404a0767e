#include "TavrelinKit/PredicateCompiler.h"

#include "TavrelinKit/ManagedObject.h"
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/SearchIndexBacklog.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/StoreSchema.h"
#include "TavrelinKit/TextFolding.h"

#include <QDateTime>
#include <algorithm>

namespace {
struct Key
{
    const AttributeDescription *attribute = nullptr;
    const RelationshipDescription *relationship = nullptr;
};

Key resolveKey(const EntityDescription &entity, const QString &name)
{
    Key key;
    key.attribute = entity.attribute(name);
    if (!key.attribute) {
        key.relationship = entity.relationship(name);
        if (!key.relationship || key.relationship->isToMany)
            throw StoreError(
                StoreError::InvalidRequest,
                QStringLiteral("%1 has no attribute or to-one relationship named %2").arg(entity.name, name));
    }
    return key;
}

QVariant storageForKey(const EntityDescription &entity, const Key &key, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (key.attribute) {
        if (value.metaType() == QMetaType::fromType<ObjectID>() || !value.canConvert(key.attribute->valueType()))
            throw StoreError(
                StoreError::InvalidRequest,
                QStringLiteral("A value for %1.%2 has the wrong kind").arg(entity.name, key.attribute->name));
        return StoreSchema::toStorage(*key.attribute, value);
    }
    if (value.metaType() != QMetaType::fromType<ObjectID>())
        throw StoreError(
            StoreError::InvalidRequest,
            QStringLiteral("%1.%2 compares with object ids only").arg(entity.name, key.relationship->name));
    const ObjectID id = value.value<ObjectID>();
    if (id.entityName() != key.relationship->destinationEntityName)
        throw StoreError(
            StoreError::InvalidRequest,
            QStringLiteral("%1.%2 refers to %3, not %4")
                .arg(entity.name, key.relationship->name, key.relationship->destinationEntityName, id.entityName()));
    return QVariant(qlonglong(id.rowID()));
}

// The SQL expression of a key: its column, or for a one-to-one relationship kept in the other table a
// subquery that finds the row pointing here.
QString keyExpression(const EntityDescription &entity, const Key &key)
{
    if (key.attribute)
        return EntityTable::quoted(key.attribute->name);
    if (key.relationship->isStored)
        return EntityTable::quoted(key.relationship->name);
    return QStringLiteral("(SELECT inner_.id FROM %1 AS inner_ WHERE inner_.%2 = %3.id LIMIT 1)")
        .arg(EntityTable::quoted(key.relationship->destinationEntityName),
             EntityTable::quoted(key.relationship->inverseName), EntityTable::quoted(entity.name));
}

qsizetype characterCount(const QString &text)
{
    return text.toUcs4().size();
}

// Trigrams of a needle that an index query asks for: a row holding the needle holds all of them. A few
// spread over the needle narrow the candidates as well as all of them would.
constexpr int queriedTrigrams = 12;

// The FTS5 query for a literal substring: its trigrams, each a quoted term (quotes inside doubled, so nothing
// the user typed acts as query syntax). The index keeps no positions, so the rows it finds are candidates
// that the folded text confirms.
QString trigramQuery(const QString &folded)
{
    const QList<uint> codePoints = folded.toUcs4();
    QStringList trigrams;
    const qsizetype count = codePoints.size() - 2;
    for (qsizetype i = 0; i < count; ++i) {
        const QString trigram = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + i), 3);
        if (!trigrams.contains(trigram))
            trigrams.append(trigram);
    }
    QStringList terms;
    const qsizetype used = std::min<qsizetype>(trigrams.size(), queriedTrigrams);
    for (qsizetype i = 0; i < used; ++i) {
        QString escaped = trigrams.at(used == trigrams.size() ? i : i * (trigrams.size() - 1) / (used - 1));
        escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        terms.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    return terms.join(QStringLiteral(" AND "));
}

class Compiler
{
public:
    Compiler(const EntityDescription &entity, PredicateCompiler::SearchPlan plan, bool slicedByID)
        : m_entity(entity), m_plan(plan), m_slicedByID(slicedByID)
    {}

    QString compile(const Predicate &predicate, bool negated)
    {
        switch (predicate.kind()) {
        case Predicate::True:
            return negated ? QStringLiteral("0") : QStringLiteral("1");
        case Predicate::False:
            return negated ? QStringLiteral("1") : QStringLiteral("0");
        case Predicate::And:
        case Predicate::Or: {
            // NOT is pushed down to the leaves (De Morgan), so a missing value never turns a negation true
            // by accident: each negated leaf says itself how it treats none.
            const bool conjunction = (predicate.kind() == Predicate::And) != negated;
            const QList<Predicate> parts = predicate.subpredicates();
            if (parts.isEmpty())
                return (predicate.kind() == Predicate::And) != negated ? QStringLiteral("1") : QStringLiteral("0");
            QStringList sql;
            QList<Predicate> remaining = parts;
            const bool topLevel = m_topLevel;
            if (!conjunction && !negated) {
                sql.append(mergedSearches(remaining));
                // One search over several columns is the whole disjunction.
                if (topLevel && sql.size() == 1 && remaining.isEmpty())
                    picks();
            }
            m_topLevel = topLevel && conjunction;
            for (const Predicate &part : std::as_const(remaining))
                sql.append(compile(part, negated));
            m_topLevel = topLevel;
            return QLatin1Char('(') + sql.join(conjunction ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                   QLatin1Char(')');
        }
        case Predicate::Not:
            return compile(predicate.subpredicates().value(0), !negated);
        case Predicate::Comparison:
            return comparison(predicate, negated);
        case Predicate::Contains:
            return contains(predicate, negated);
        case Predicate::Between:
            return between(predicate, negated);
        }
        return QStringLiteral("0");
    }

    QVariantList bindings;
    QStringList searchQueries;
    QStringList columns;
    // Texts read only where their row keeps no folded copy (attribute, folded column).
    QList<QPair<QString, QString>> originalsOfMissingCopies;
    bool searchesText = false;
    bool searchPicksRows = false;
    QString pickingSearchQuery;
    QString pickingOtherRows;
    QString pickingNeedle;
    QStringList pickingAttributes;
    struct IdSets
    {
        QString expression;
        QStringList sources;
        QList<QVariantList> bindings;
    };
    QList<IdSets> idSets;

private:
    QString bound(const QVariant &value)
    {
        bindings.append(value);
        return QStringLiteral("?");
    }

    // The search just compiled picks the rows; the first such through the trigram index is the one named.
    void picks()
    {
        searchPicksRows = true;
        if (pickingSearchQuery.isEmpty()) {
            pickingSearchQuery = m_lastIndexedQuery;
            pickingOtherRows = m_lastIndexedOtherRows;
            pickingNeedle = m_lastIndexedNeedle;
            pickingAttributes = m_lastIndexedAttributes;
        }
    }

    // The start of a full-text or long-text query's conditions that keeps it to the slice of ids being read. On
    // the items' own table the bounds only filter (a unary plus), so that the index the query names picks the rows
    // rather than a walk through the slice; a full-text table takes them as the range of its matches.
    QString inSlice(const QString &column) const
    {
        if (!m_slicedByID)
            return QString();
        const QString filtered = column == QLatin1String("rowid") ? column : QLatin1Char('+') + column;
        return QStringLiteral("%1 > ?1 AND %1 <= ?2 AND ").arg(filtered);
    }

    void reads(const QString &column)
    {
        if (!columns.contains(column))
            columns.append(column);
    }

    bool usesIndex(const Key &key, const Predicate &predicate) const
    {
        return m_plan != PredicateCompiler::ScanSearch && m_plan != PredicateCompiler::CopyScanSearch &&
               key.attribute && m_entity.searchableAttributes.contains(key.attribute->name) &&
               characterCount(TextFolding::searchForm(predicate.value().toString())) >= 3;
    }

    bool usesShortIndex(const Key &key, const Predicate &predicate) const
    {
        if (m_plan != PredicateCompiler::UnorderedSearch || !key.attribute ||
            !m_entity.searchableAttributes.contains(key.attribute->name))
            return false;
        const qsizetype length = characterCount(TextFolding::searchForm(predicate.value().toString()));
        return length >= 1 && length <= 2;
    }

    // The rows whose text in one of the attributes holds a fully folded needle of one or two characters. The
    // index of such sequences is exact for the folded copies, so when it covers just the attributes asked
    // for, only the texts longer than their copy are checked.
    QString shortContains(const QString &needle, const QStringList &attributes)
    {
        m_lastIndexedQuery.clear();
        m_lastIndexedOtherRows.clear();
        m_lastIndexedNeedle.clear();
        m_lastIndexedAttributes.clear();
        QString term = needle;
        term.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        reads(QStringLiteral("id"));
        const QString table = EntityTable::quoted(m_entity.name);
        bool everyColumn = true;
        for (const QString &attribute : m_entity.searchableAttributes)
            everyColumn = everyColumn && attributes.contains(attribute);
        if (everyColumn) {
            // One set of row ids: an OR here would have every row read to test it.
            IdSets sets;
            qsizetype firstBinding = bindings.size();
            // The index lacks the items the backlog has not given it yet (and may still name deleted ones).
            sets.sources.append(QStringLiteral("SELECT rowid FROM %1 WHERE %2%1 MATCH %3")
                                    .arg(EntityTable::quoted(m_entity.name + QStringLiteral("ShortSearch")),
                                         inSlice(QStringLiteral("rowid")),
                                         bound(QString(QLatin1Char('"') + term + QLatin1Char('"')))));
            sets.bindings.append(bindings.mid(firstBinding));
            firstBinding = bindings.size();
            QStringList waiting;
            for (const QString &attribute : attributes)
                waiting.append(literalContains(attribute, needle));
            sets.sources.append(QStringLiteral("SELECT id FROM %1 WHERE %2id IN (%3) AND (%4)")
                                    .arg(table, inSlice(QStringLiteral("id")), waitingForIndex(),
                                         waiting.join(QStringLiteral(" OR "))));
            sets.bindings.append(bindings.mid(firstBinding));
            for (const QString &attribute : attributes) {
                firstBinding = bindings.size();
                sets.sources.append(QStringLiteral("SELECT id FROM %1 WHERE %2%3 AND %4")
                                        .arg(table, inSlice(QStringLiteral("id")),
                                             StoreSchema::longTextCondition(attribute),
                                             longTextContains(attribute, table, needle)));
                sets.bindings.append(bindings.mid(firstBinding));
            }
            sets.expression = QStringLiteral("id IN (%1)").arg(sets.sources.join(QStringLiteral(" UNION ")));
            idSets.append(sets);
            return sets.expression;
        }
        QStringList sources{QStringLiteral("SELECT rowid FROM %1 WHERE %2%1 MATCH %3")
                                .arg(EntityTable::quoted(m_entity.name + QStringLiteral("ShortSearch")),
                                     inSlice(QStringLiteral("rowid")),
                                     bound(QString(QLatin1Char('"') + term + QLatin1Char('"')))),
                            waitingForIndex()};
        QStringList checks;
        for (const QString &attribute : attributes) {
            sources.append(longTexts(attribute));
            checks.append(literalContains(attribute, needle));
        }
        return QStringLiteral("(id IN (%1) AND (%2))")
            .arg(sources.join(QStringLiteral(" UNION ")), checks.join(QStringLiteral(" OR ")));
    }

    // The rows whose text in one of the attributes holds the fully folded needle: the trigram index's
    // candidates (and the items it has not taken in yet) confirmed by their folded copies, and the texts longer
    // than their copy searched past it. A long text the index does not name cannot hold the needle in its copy,
    // which is then never read.
    QString indexedContains(const QString &needle, const QStringList &attributes)
    {
        const QString query = trigramQuery(needle);
        searchQueries.append(query);
        const QString keyword =
            m_plan == PredicateCompiler::OrderedIndexedSearch ? QStringLiteral("+id") : QStringLiteral("id");
        const QString table = EntityTable::quoted(m_entity.name);
        reads(QStringLiteral("id"));
        // Placeholders are bound in the order they appear. An IN list is a set already: UNION ALL spares the index's
        // many matches a temporary b-tree of the union's own.
        const QString indexed = QStringLiteral("SELECT rowid FROM %1 WHERE %2%1 MATCH %3 UNION ALL %4")
                                    .arg(EntityTable::quoted(m_entity.name + QStringLiteral("Search")),
                                         inSlice(QStringLiteral("rowid")), bound(query), waitingForIndex());
        QStringList copies;
        for (const QString &attribute : attributes)
            copies.append(copyContains(attribute, needle));
        QStringList parts{
            QStringLiteral("(%1 IN (%2) AND (%3))").arg(keyword, indexed, copies.join(QStringLiteral(" OR ")))};
        QStringList others{waitingForIndex()};
        for (const QString &attribute : attributes) {
            const QString inSliceLong =
                QStringLiteral("SELECT id FROM %1 WHERE %2%3")
                    .arg(table, inSlice(QStringLiteral("id")), StoreSchema::longTextCondition(attribute));
            parts.append(QStringLiteral("(%1 IN (%2) AND %3)")
                             .arg(keyword, inSliceLong, longTextContains(attribute, table, needle)));
            others.append(longTexts(attribute));
        }
        m_lastIndexedQuery = query;
        m_lastIndexedOtherRows = others.join(QStringLiteral(" UNION ALL "));
        m_lastIndexedNeedle = needle;
        m_lastIndexedAttributes = attributes;
        return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    // The items whose texts the full-text indexes have not taken in yet; a search confirms them by their text.
    QString waitingForIndex() const { return QStringLiteral("SELECT id FROM %1 WHERE NOT removal").arg(backlog()); }
    static QString backlog() { return EntityTable::quoted(QString::fromLatin1(SearchIndexBacklog::table)); }

    QString longTexts(const QString &attribute)
    {
        return QStringLiteral("SELECT id FROM %1 WHERE %2")
            .arg(EntityTable::quoted(m_entity.name), StoreSchema::longTextCondition(attribute));
    }

    // Whether a row's folded copy holds the folded needle (its text in lower case where the row leaves the copy to
    // it; coalesce reads the text only where the copy is missing).
    QString copyContains(const QString &attribute, const QString &needle)
    {
        const QString copy = EntityTable::quoted(EntityTable::foldedColumnName(attribute));
        const QString folded = QStringLiteral("coalesce(%1, %2), %1 IS NULL").arg(copy, EntityTable::quoted(attribute));
        reads(copy);
        const QPair<QString, QString> original{EntityTable::quoted(attribute), copy};
        if (!originalsOfMissingCopies.contains(original))
            originalsOfMissingCopies.append(original);
        return QStringLiteral("tavrelin_has(%1, %2)").arg(folded, bound(needle));
    }

    // Whether a row's fully folded text holds the folded needle, read from its folded copy, and for a text
    // longer than that copy from the whole text. The whole text is looked up for the long rows only, so a
    // scan of the head of an order never reads the other texts.
    QString literalContains(const QString &attribute, const QString &needle)
    {
        const QString table = EntityTable::quoted(m_entity.name);
        reads(QStringLiteral("id"));
        // Placeholders are bound in the order they appear.
        const QString inCopy = copyContains(attribute, needle);
        if (m_plan == PredicateCompiler::CopyScanSearch)
            return inCopy;
        const QString pastCopy = longTextContains(attribute, table, needle);
        return QStringLiteral("(%1 OR (id IN (%2) AND %3))").arg(inCopy, longTexts(attribute), pastCopy);
    }

    // The row's whole text searched past its folded copy, read by the function from the row itself; the row's
    // update date tells a text whose scans are remembered from an edited one.
    QString longTextContains(const QString &attribute, const QString &table, const QString &needle)
    {
        QString version = QStringLiteral("NULL");
        if (m_entity.attributeIndex(QStringLiteral("updateDate")) >= 0) {
            const QString column = EntityTable::quoted(QStringLiteral("updateDate"));
            reads(column);
            version = table + QLatin1Char('.') + column;
        }
        const QString tableName = bound(m_entity.name);
        const QString column = bound(attribute);
        const QString value = bound(needle);
        return QStringLiteral("tavrelin_long_text_contains(%1, %2, %3.id, %4, %5)")
            .arg(tableName, column, table, version, value);
    }

    // Fully folded searches for one text in several searchable columns of an OR become one index query
    // over those columns (the usual "text or title contains" of a search).
    QStringList mergedSearches(QList<Predicate> &parts)
    {
        const auto fullFolding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        QStringList result;
        QList<Predicate> rest;
        QList<QPair<QString, QStringList>> groups; // search form -> folded columns
        for (const Predicate &part : std::as_const(parts)) {
            if (part.kind() == Predicate::Contains && part.options() == fullFolding) {
                const Key key = resolveKey(m_entity, part.key());
                if (usesIndex(key, part) || usesShortIndex(key, part)) {
                    const QString form = TextFolding::searchForm(part.value().toString());
                    auto group =
                        std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == form; });
                    if (group == groups.end()) {
                        groups.append({form, {}});
                        group = groups.end() - 1;
                    }
                    group->second.append(key.attribute->name);
                    searchesText = true;
                    continue;
                }
            }
            rest.append(part);
        }
        for (const auto &[form, attributes] : std::as_const(groups))
            result.append(characterCount(form) >= 3 ? indexedContains(form, attributes)
                                                    : shortContains(form, attributes));
        parts = rest;
        return result;
    }

    QString comparison(const Predicate &predicate, bool negated)
    {
        const Key key = resolveKey(m_entity, predicate.key());
        const QString column = keyExpression(m_entity, key);
        if (key.attribute || key.relationship->isStored)
            reads(column);
        const QVariant value = storageForKey(m_entity, key, predicate.value());
        Predicate::Operator op = predicate.op();
        if (!value.isValid()) {
            if (op == Predicate::Equal || op == Predicate::NotEqual) {
                const bool wantsNull = (op == Predicate::Equal) != negated;
                return column + (wantsNull ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
            }
            return negated ? QStringLiteral("1") : QStringLiteral("0");
        }
        if (key.relationship && op != Predicate::Equal && op != Predicate::NotEqual)
            throw StoreError(StoreError::InvalidRequest, QStringLiteral("Relationships compare with == and != only"));
        if (op == Predicate::Equal || op == Predicate::NotEqual) {
            const bool equal = (op == Predicate::Equal) != negated;
            return column + (equal ? QStringLiteral(" = ") : QStringLiteral(" IS NOT ")) + bound(value);
        }
        if (negated) {
            switch (op) {
            case Predicate::Less:
                op = Predicate::GreaterOrEqual;
                break;
            case Predicate::LessOrEqual:
                op = Predicate::Greater;
                break;
            case Predicate::Greater:
                op = Predicate::LessOrEqual;
                break;
            default:
                op = Predicate::Less;
                break;
            }
        }
        static const char *const operators[] = {"=", "<>", "<", "<=", ">", ">="};
        const QString condition =
            column + QLatin1Char(' ') + QLatin1String(operators[op]) + QLatin1Char(' ') + bound(value);
        return negated ? QStringLiteral("(%1 IS NULL OR %2)").arg(column, condition) : condition;
    }

    QString contains(const Predicate &predicate, bool negated)
    {
        const Key key = resolveKey(m_entity, predicate.key());
        if (!key.attribute || key.attribute->type != AttributeDescription::String)
            throw StoreError(StoreError::InvalidRequest,
                             QStringLiteral("CONTAINS needs a text attribute, not %1").arg(predicate.key()));
        const Predicate::ComparisonOptions options = predicate.options();
        const QString needle = TextFolding::fold(predicate.value().toString(), options);
        if (needle.isEmpty())
            return negated ? QStringLiteral("1") : QStringLiteral("0");
        searchesText = true;

        const QString column = EntityTable::quoted(key.attribute->name);
        const bool searchable = m_entity.searchableAttributes.contains(key.attribute->name);
        const QString folded = EntityTable::foldedColumnName(key.attribute->name);
        const QString searchForm = TextFolding::searchForm(predicate.value().toString());
        const auto fullFolding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        if (negated || !searchable || options != fullFolding)
            reads(column);
        QString positive;
        const bool picking = m_topLevel && !negated &&
                             (usesIndex(key, predicate) || (options == fullFolding && usesShortIndex(key, predicate)));
        m_lastIndexedQuery.clear();
        m_lastIndexedOtherRows.clear();
        m_lastIndexedNeedle.clear();
        m_lastIndexedAttributes.clear();
        if (usesIndex(key, predicate)) {
            // The trigram index finds the rows whose folded text holds the folded needle; a finer match than
            // the fully folded one is then checked on those rows only.
            positive = indexedContains(searchForm, {key.attribute->name});
            if (options != fullFolding)
                positive = QStringLiteral("(%1 AND instr(tavrelin_fold(%2, %3), %4) > 0)")
                               .arg(positive, column, QString::number(int(options)), bound(needle));
        } else if (options == fullFolding && usesShortIndex(key, predicate)) {
            positive = shortContains(searchForm, {key.attribute->name});
        } else if (searchable && options == fullFolding) {
            positive = literalContains(key.attribute->name, needle);
        } else {
            positive = QStringLiteral("instr(tavrelin_fold(%1, %2), %3) > 0")
                           .arg(column, QString::number(int(options)), bound(needle));
        }
        if (picking)
            picks();
        return negated ? QStringLiteral("(%1 IS NULL OR NOT %2)").arg(column, positive) : positive;
    }

    QString between(const Predicate &predicate, bool negated)
    {
        const Key key = resolveKey(m_entity, predicate.key());
        if (key.relationship)
            throw StoreError(StoreError::InvalidRequest, QStringLiteral("BETWEEN needs an attribute"));
        const QString column = keyExpression(m_entity, key);
        reads(column);
        const QVariant lower = storageForKey(m_entity, key, predicate.value());
        const QVariant upper = storageForKey(m_entity, key, predicate.upperValue());
        if (!lower.isValid() || !upper.isValid())
            return negated ? QStringLiteral("1") : QStringLiteral("0");
        // Bound in order: the placeholders' values follow the order of the bindings.
        const QString first = bound(lower);
        const QString second = bound(upper);
        if (negated)
            return QStringLiteral("(%1 IS NULL OR %1 < %2 OR %1 > %3)").arg(column, first, second);
        return QStringLiteral("%1 BETWEEN %2 AND %3").arg(column, first, second);
    }

    const EntityDescription &m_entity;
    PredicateCompiler::SearchPlan m_plan;
    bool m_slicedByID = false;
    // What the last search through the trigram index queried and the other rows it looked at.
    QString m_lastIndexedQuery;
    QString m_lastIndexedOtherRows;
    QString m_lastIndexedNeedle;
    QStringList m_lastIndexedAttributes;
    // Whether the part being compiled is the whole condition or a term of its top-level conjunction.
    bool m_topLevel = true;
};

int typeRank(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        return 2;
    case QMetaType::QByteArray:
        return 3;
    default:
        return 1;
    }
}
} // namespace

CompiledPredicate PredicateCompiler::whereClause(const EntityDescription &entity, const Predicate &predicate,
                                                 SearchPlan plan, bool slicedByID)
{
    Compiler compiler(entity, plan, slicedByID);
    CompiledPredicate result;
    result.sql = compiler.compile(predicate, false);
    result.bindings = compiler.bindings;
    result.searchQueries = compiler.searchQueries;
    result.columns = compiler.columns;
    // A text the condition needs only where its row keeps no folded copy is read there alone: reading it from
    // every row would load the largest values of the store.
    for (const auto &[attribute, copy] : std::as_const(compiler.originalsOfMissingCopies)) {
        if (!result.columns.contains(attribute))
            result.columns.append(QStringLiteral("CASE WHEN %1 IS NULL THEN %2 END AS %2").arg(copy, attribute));
    }
    result.searchesText = compiler.searchesText;
    result.searchPicksRows = compiler.searchPicksRows && plan != ScanSearch && plan != CopyScanSearch;
    if (result.searchPicksRows) {
        result.pickingSearchQuery = compiler.pickingSearchQuery;
        result.pickingOtherRows = compiler.pickingOtherRows;
        result.pickingNeedle = compiler.pickingNeedle;
        result.pickingAttributes = compiler.pickingAttributes;
    }
    if (compiler.idSets.size() == 1) {
        QString bare = result.sql;
        const QString &expression = compiler.idSets.first().expression;
        while (bare != expression && bare.startsWith(QLatin1Char('(')) && bare.endsWith(QLatin1Char(')')))
            bare = bare.mid(1, bare.size() - 2);
        if (bare == expression) {
            result.idSources = compiler.idSets.first().sources;
            result.idSourceBindings = compiler.idSets.first().bindings;
        }
    }
    return result;
}

QStringList PredicateCompiler::sortColumns(const EntityDescription &entity,
                                           const QList<SortDescriptor> &sortDescriptors)
{
    QStringList columns;
    for (const SortDescriptor &descriptor : sortDescriptors)
        columns.append(keyExpression(entity, resolveKey(entity, descriptor.key)));
    return columns;
}

QString PredicateCompiler::orderClause(const EntityDescription &entity, const QList<SortDescriptor> &sortDescriptors,
                                       bool sortsRows)
{
    const QStringList columns = sortColumns(entity, sortDescriptors);
    // A unary plus keeps the value and hides the column from the planner's choice of an ordering index.
    const QString plus = sortsRows ? QStringLiteral("+") : QString();
    QStringList parts;
    for (int i = 0; i < columns.size(); ++i)
        parts.append(plus + columns.at(i) +
                     (sortDescriptors.at(i).ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    const bool ascending = sortDescriptors.isEmpty() || sortDescriptors.last().ascending;
    parts.append(plus + (ascending ? QStringLiteral("id ASC") : QStringLiteral("id DESC")));
    return QStringLiteral("ORDER BY ") + parts.join(QStringLiteral(", "));
}

QVariant PredicateCompiler::storedValue(const ManagedObject *object, const QString &keyName)
{
    const EntityDescription &entity = object->entity();
    const Key key = resolveKey(entity, keyName);
    const QVariant value = object->value(keyName);
    if (key.attribute)
        return StoreSchema::toStorage(*key.attribute, value);
    const ManagedObject *related = value.value<ManagedObject *>();
    return related ? QVariant(qlonglong(related->objectID().rowID())) : QVariant();
}

int PredicateCompiler::compareStored(const QVariant &a, const QVariant &b)
{
    const int rankA = typeRank(a);
    const int rankB = typeRank(b);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    switch (rankA) {
    case 0:
        return 0;
    case 1:
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 2: {
        const int order = a.toString().toUtf8().compare(b.toString().toUtf8());
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    default: {
        const int order = a.toByteArray().compare(b.toByteArray());
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}

int PredicateCompiler::compareObjects(const QList<QVariant> &aKeys, qint64 aID, const QList<QVariant> &bKeys,
                                      qint64 bID, const QList<SortDescriptor> &sortDescriptors)
{
    for (int i = 0; i < sortDescriptors.size(); ++i) {
        const int order = compareStored(aKeys.value(i), bKeys.value(i));
        if (order != 0)
            return sortDescriptors.at(i).ascending ? order : -order;
    }
    const bool ascending = sortDescriptors.isEmpty() || sortDescriptors.last().ascending;
    const int order = aID < bID ? -1 : (aID > bID ? 1 : 0);
    return ascending ? order : -order;
}

bool PredicateCompiler::evaluateLeaf(const Predicate &predicate, const ManagedObject *object)
{
    const EntityDescription &entity = object->entity();
    const Key key = resolveKey(entity, predicate.key());
    const QVariant lhs = storedValue(object, predicate.key());
    switch (predicate.kind()) {
    case Predicate::Comparison: {
        const QVariant rhs = storageForKey(entity, key, predicate.value());
        const bool lhsNull = !lhs.isValid();
        if (!rhs.isValid()) {
            if (predicate.op() == Predicate::Equal)
                return lhsNull;
            if (predicate.op() == Predicate::NotEqual)
                return !lhsNull;
            return false;
        }
        if (predicate.op() == Predicate::NotEqual)
            return lhsNull || compareStored(lhs, rhs) != 0;
        if (lhsNull)
            return false;
        const int order = compareStored(lhs, rhs);
        switch (predicate.op()) {
        case Predicate::Equal:
            return order == 0;
        case Predicate::Less:
            return order < 0;
        case Predicate::LessOrEqual:
            return order <= 0;
        case Predicate::Greater:
            return order > 0;
        case Predicate::GreaterOrEqual:
            return order >= 0;
        default:
            return false;
        }
    }
    case Predicate::Contains: {
        if (!key.attribute || key.attribute->type != AttributeDescription::String)
            throw StoreError(StoreError::InvalidRequest,
                             QStringLiteral("CONTAINS needs a text attribute, not %1").arg(predicate.key()));
        const QString needle = TextFolding::fold(predicate.value().toString(), predicate.options());
        if (needle.isEmpty() || !lhs.isValid())
            return false;
        return TextFolding::fold(lhs.toString(), predicate.options()).contains(needle);
    }
    case Predicate::Between: {
        const QVariant lower = storageForKey(entity, key, predicate.value());
        const QVariant upper = storageForKey(entity, key, predicate.upperValue());
        if (!lhs.isValid() || !lower.isValid() || !upper.isValid())
            return false;
        return compareStored(lhs, lower) >= 0 && compareStored(lhs, upper) <= 0;
    }
    default:
        return false;
    }
}

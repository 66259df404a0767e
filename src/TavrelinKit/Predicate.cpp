/*
 * Builds, prints, compares and evaluates conditions kept as trees of nodes that no longer change
 * once built. A factory fills a node and hands it over as shared const data, so copying a
 * predicate shares its whole tree. Keys and value types are not checked at this point: evaluate
 * walks and, or and not itself and passes the leaves to PredicateCompiler::evaluateLeaf, which
 * resolves the key and throws for a bad one. toString follows the same tree through describe.
 */
#include "TavrelinKit/Predicate.h"

#include "TavrelinKit/ManagedObject.h"
#include "TavrelinKit/PredicateCompiler.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/TextFolding.h"

#include <QDateTime>

// One layout serves every kind. And, Or and Not use subpredicates (Not exactly one), and a Between
// keeps its lower bound in value. Fields a kind does not use keep their defaults, which lets
// operator== compare all of them without looking at the kind.
struct Predicate::Node
{
    Kind kind = True;
    QList<Predicate> subpredicates;
    QString key;
    Operator op = Equal;
    QVariant value;
    QVariant upper;
    ComparisonOptions options;
};

namespace {
// Turns an object into its id, since the compiler accepts only an ObjectID for a relationship key,
// and a null object or nullptr into none. The type must be exactly ManagedObject*: a QVariant
// holding a pointer to a subclass passes through unchanged, while the compare overload for objects
// takes one by conversion.
QVariant normalizedValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<ManagedObject *>()) {
        const ManagedObject *object = value.value<ManagedObject *>();
        return object ? QVariant::fromValue(object->objectID()) : QVariant();
    }
    if (value.metaType() == QMetaType::fromType<std::nullptr_t>())
        return QVariant();
    return value;
}

QString operatorText(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Equal:
        return QStringLiteral("==");
    case Predicate::NotEqual:
        return QStringLiteral("!=");
    case Predicate::Less:
        return QStringLiteral("<");
    case Predicate::LessOrEqual:
        return QStringLiteral("<=");
    case Predicate::Greater:
        return QStringLiteral(">");
    case Predicate::GreaterOrEqual:
        return QStringLiteral(">=");
    }
    return QString();
}

QString optionsText(Predicate::ComparisonOptions options)
{
    QString flags;
    if (options & Predicate::CaseInsensitive)
        flags += QLatin1Char('c');
    if (options & Predicate::DiacriticInsensitive)
        flags += QLatin1Char('d');
    return flags.isEmpty() ? QString() : QLatin1Char('[') + flags + QLatin1Char(']');
}

QString valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    if (value.metaType() == QMetaType::fromType<ObjectID>())
        return value.value<ObjectID>().toString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        // Printed in UTC, so the text does not depend on the machine's time zone.
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QString: {
        QString text = value.toString();
        // Backslashes are doubled first; the other way round, the backslash put before a quote
        // would itself be doubled, and a"b would print as a\\"b instead of a\"b.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    default:
        return value.toString();
    }
}

// Recurses with nested set for the parts of a group, so that only inner groups get parentheses: an
// And of x == 1 and an Or of y == 2 and z == 3 prints x == 1 AND (y == 2 OR z == 3).
QString describe(const Predicate &predicate, bool nested)
{
    switch (predicate.kind()) {
    case Predicate::True:
        return QStringLiteral("TRUEPREDICATE");
    case Predicate::False:
        return QStringLiteral("FALSEPREDICATE");
    case Predicate::And:
    case Predicate::Or: {
        const QList<Predicate> parts = predicate.subpredicates();
        // An empty group prints as the constant that evaluate gives for it.
        if (parts.isEmpty())
            return predicate.kind() == Predicate::And ? QStringLiteral("TRUEPREDICATE")
                                                      : QStringLiteral("FALSEPREDICATE");
        QStringList texts;
        for (const Predicate &part : parts)
            texts.append(describe(part, true));
        const QString joined =
            texts.join(predicate.kind() == Predicate::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        return nested && parts.size() > 1 ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
    }
    case Predicate::Not:
        // Passes false because the parentheses are already written here; true would double them
        // around a group.
        return QStringLiteral("NOT ") + QLatin1Char('(') + describe(predicate.subpredicates().value(0), false) +
               QLatin1Char(')');
    case Predicate::Comparison:
        return predicate.key() + QLatin1Char(' ') + operatorText(predicate.op()) + QLatin1Char(' ') +
               valueText(predicate.value());
    case Predicate::Contains:
        return predicate.key() + QStringLiteral(" CONTAINS") + optionsText(predicate.options()) + QLatin1Char(' ') +
               valueText(predicate.value());
    case Predicate::Between:
        return predicate.key() + QStringLiteral(" BETWEEN {") + valueText(predicate.value()) + QStringLiteral(", ") +
               valueText(predicate.upperValue()) + QLatin1Char('}');
    }
    return QString();
}
} // namespace

Predicate::Predicate() : Predicate(truePredicate()) {}

// The node must not be null, as the accessors dereference it unchecked.
Predicate::Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

Predicate Predicate::truePredicate()
{
    // A new node is already a True one, so nothing is set, and all default predicates share this
    // single node.
    static const std::shared_ptr<const Node> node = std::make_shared<Node>();
    return Predicate(node);
}

Predicate Predicate::falsePredicate()
{
    auto node = std::make_shared<Node>();
    node->kind = False;
    return Predicate(node);
}

// Parts are kept in the order given and inner groups are not flattened, which matters to
// operator== and to the order of evaluation.
Predicate Predicate::andPredicate(const QList<Predicate> &subpredicates)
{
    auto node = std::make_shared<Node>();
    node->kind = And;
    node->subpredicates = subpredicates;
    return Predicate(node);
}

Predicate Predicate::orPredicate(const QList<Predicate> &subpredicates)
{
    auto node = std::make_shared<Node>();
    node->kind = Or;
    node->subpredicates = subpredicates;
    return Predicate(node);
}

Predicate Predicate::notPredicate(const Predicate &predicate)
{
    auto node = std::make_shared<Node>();
    node->kind = Not;
    node->subpredicates = {predicate};
    return Predicate(node);
}

Predicate Predicate::compare(const QString &key, Operator op, const QVariant &value)
{
    auto node = std::make_shared<Node>();
    node->kind = Comparison;
    node->key = key;
    node->op = op;
    node->value = normalizedValue(value);
    return Predicate(node);
}

// Takes the id at once, so the predicate holds no pointer to the object and may outlive it.
Predicate Predicate::compare(const QString &key, Operator op, const ManagedObject *object)
{
    return compare(key, op, object ? QVariant::fromValue(object->objectID()) : QVariant());
}

Predicate Predicate::contains(const QString &key, const QString &text, ComparisonOptions options)
{
    auto node = std::make_shared<Node>();
    node->kind = Contains;
    node->key = key;
    // Stored as typed; folding happens when the predicate is compiled or evaluated, so searches
    // for "Abc" and "abc" are unequal predicates even if they match the same rows.
    node->value = text;
    node->options = options;
    return Predicate(node);
}

// The bounds are not put in order: between 5 and 3 asks for a value at least 5 and at most 3, and
// matches nothing. A bound of none also matches nothing.
Predicate Predicate::between(const QString &key, const QVariant &lower, const QVariant &upper)
{
    auto node = std::make_shared<Node>();
    node->kind = Between;
    node->key = key;
    node->value = normalizedValue(lower);
    node->upper = normalizedValue(upper);
    return Predicate(node);
}

Predicate::Kind Predicate::kind() const
{
    return m_node->kind;
}

QList<Predicate> Predicate::subpredicates() const
{
    return m_node->subpredicates;
}

QString Predicate::key() const
{
    return m_node->key;
}

// Reads Equal for kinds other than Comparison, so check kind() first.
Predicate::Operator Predicate::op() const
{
    return m_node->op;
}

QVariant Predicate::value() const
{
    return m_node->value;
}

QVariant Predicate::upperValue() const
{
    return m_node->upper;
}

Predicate::ComparisonOptions Predicate::options() const
{
    return m_node->options;
}

// And and Or stop at the first part that decides, so a bad key in a later part throws only if that
// part is reached.
bool Predicate::evaluate(const ManagedObject *object) const
{
    switch (kind()) {
    case True:
        return true;
    case False:
        return false;
    case And:
        for (const Predicate &part : m_node->subpredicates) {
            if (!part.evaluate(object))
                return false;
        }
        return true;
    case Or:
        for (const Predicate &part : m_node->subpredicates) {
            if (part.evaluate(object))
                return true;
        }
        return false;
    case Not:
        // A leaf on a missing value is mostly false, so its negation is true: NOT (x < 5) holds
        // where x is none, just as the SQL adds IS NULL to a negated comparison.
        return !m_node->subpredicates.value(0).evaluate(object);
    case Comparison:
    case Contains:
    case Between:
        return PredicateCompiler::evaluateLeaf(*this, object);
    }
    return false;
}

QString Predicate::toString() const
{
    return describe(*this, false);
}

// Compares structure, not meaning: the same parts in another order are unequal. Subpredicates
// recurse through this operator, and the pointer test spares that walk for copies.
bool operator==(const Predicate &a, const Predicate &b)
{
    if (a.m_node == b.m_node)
        return true;
    const Predicate::Node &x = *a.m_node;
    const Predicate::Node &y = *b.m_node;
    return x.kind == y.kind && x.subpredicates == y.subpredicates && x.key == y.key && x.op == y.op &&
           x.value == y.value && x.upper == y.upper && x.options == y.options;
}

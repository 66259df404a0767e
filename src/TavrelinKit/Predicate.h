// A condition on stored objects as a tree: and, or, not, comparisons, contains and ranges over attribute
// and to-one relationship keys. The store turns it into SQL with every value bound as a parameter, and can
// also evaluate it on objects in memory. Values: QString, integers, double, bool, QDateTime, ObjectID (or a
// ManagedObject*, taken as its id) and none (an invalid QVariant).
//
//     Predicate::andPredicate({Predicate::compare(u"removedFromAll", Predicate::Equal, false),
//                              Predicate::orPredicate({Predicate::contains(u"text", query, Predicate::CaseInsensitive |
//                              Predicate::DiacriticInsensitive),
//                                                      Predicate::contains(u"title", query, Predicate::CaseInsensitive
//                                                      | Predicate::DiacriticInsensitive)})});
#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

class ManagedObject;

class Predicate
{
public:
    enum Kind
    {
        True,
        False,
        And,
        Or,
        Not,
        Comparison,
        Contains,
        Between,
    };
    enum Operator
    {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
    };
    enum ComparisonOption
    {
        NoOptions = 0,
        CaseInsensitive = 1,      // [c]
        DiacriticInsensitive = 2, // [d]
    };
    Q_DECLARE_FLAGS(ComparisonOptions, ComparisonOption)

    // The default predicate matches everything.
    Predicate();

    static Predicate truePredicate();
    static Predicate falsePredicate();
    // An AND of no parts matches everything, an OR of no parts nothing.
    static Predicate andPredicate(const QList<Predicate> &subpredicates);
    static Predicate orPredicate(const QList<Predicate> &subpredicates);
    static Predicate notPredicate(const Predicate &predicate);
    // key == none and key != none test for the absence and presence of a value. Comparisons other than ==
    // and != with none match nothing.
    static Predicate compare(const QString &key, Operator op, const QVariant &value);
    static Predicate compare(const QString &key, Operator op, const ManagedObject *object);
    // The key's text contains `text` literally (no pattern characters), folding case and/or diacritics as
    // asked. An empty text is contained in no value.
    static Predicate contains(const QString &key, const QString &text, ComparisonOptions options = NoOptions);
    // lower <= key <= upper.
    static Predicate between(const QString &key, const QVariant &lower, const QVariant &upper);

    Kind kind() const;
    QList<Predicate> subpredicates() const;
    QString key() const;
    Operator op() const;
    QVariant value() const;
    QVariant upperValue() const;
    ComparisonOptions options() const;

    // Evaluates the predicate on an object in memory, as the store would. Throws StoreError::InvalidRequest
    // for a key the object's entity does not have.
    bool evaluate(const ManagedObject *object) const;

    // A readable form, e.g. `removedFromAll == false AND text CONTAINS[cd] "abc"`. It prints the values:
    // for tests and diagnosis, never for the log.
    QString toString() const;

    friend bool operator==(const Predicate &a, const Predicate &b);

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Predicate::ComparisonOptions)
Q_DECLARE_METATYPE(Predicate)

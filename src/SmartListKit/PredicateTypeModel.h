#pragma once
// One condition row of the rule editor: the condition, and the editing buffers of its date picker and keyword
// field. Rows are told apart by identity, so a row keeps its place and state while others come and go.

#include "SmartListCore/PredicateType.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class PredicateTypeModel : public QObject
{
    Q_OBJECT
public:
    // The buffers start from the condition: a keyword row's text, a fixed-date row's date, otherwise empty text
    // and the current moment.
    explicit PredicateTypeModel(const PredicateType &predicateType);

    const PredicateType &predicateType() const { return m_predicateType; }
    void setPredicateType(const PredicateType &type);
    const QDateTime &placeholderDate() const { return m_placeholderDate; }
    void setPlaceholderDate(const QDateTime &date);
    const QString &placeholderText() const { return m_placeholderText; }
    void setPlaceholderText(const QString &text);

    // The condition the row stands for when the rule is saved: a keyword row gives its text buffer, a fixed-date
    // row its date buffer, any other row its condition unchanged.
    PredicateType editedPredicateType() const;

Q_SIGNALS:
    void changed();

private:
    PredicateType m_predicateType;
    QDateTime m_placeholderDate;
    QString m_placeholderText;
};

using PredicateTypeModelList = QList<std::shared_ptr<PredicateTypeModel>>;

// Appends the row the add button makes, or none. With distinct kinds (a rule whose conditions must all hold)
// the new row is the default condition of the first kind no row has yet, and nothing once every kind is there;
// otherwise it is always another "from the app" row.
void appendDefaultPredicate(PredicateTypeModelList &rows, bool distinctKinds);

/*
 * Holds one condition beside two buffers, a date and a text, which the row's controls write while
 * the user edits. setPredicateType() replaces the condition and leaves both buffers alone, so
 * typed keywords are there again after a change to another kind and back. editedPredicateType()
 * joins condition and buffer without altering the row, and each setter emits changed(), also for
 * an equal value.
 */
#include "SmartListKit/PredicateTypeModel.h"

#include "Platform/Clock.h"

PredicateTypeModel::PredicateTypeModel(const PredicateType &predicateType)
    : m_predicateType(predicateType), m_placeholderDate(Clock::current().now())
{
    switch (predicateType.codingKey()) {
    case PredicateType::CodingKeys::containText:
        m_placeholderText = predicateType.textValue();
        break;
    case PredicateType::CodingKeys::creationDate:
        // A relative date has no moment of its own, so its row keeps the current moment from the
        // initializer as the day a later switch to a fixed date starts from.
        if (!predicateType.creationDateValue().isDynamicDate())
            m_placeholderDate = predicateType.creationDateValue().staticDateValue();
        break;
    default:
        break;
    }
}

void PredicateTypeModel::setPredicateType(const PredicateType &type)
{
    m_predicateType = type;
    Q_EMIT changed();
}

void PredicateTypeModel::setPlaceholderDate(const QDateTime &date)
{
    m_placeholderDate = date;
    Q_EMIT changed();
}

void PredicateTypeModel::setPlaceholderText(const QString &text)
{
    m_placeholderText = text;
    Q_EMIT changed();
}

PredicateType PredicateTypeModel::editedPredicateType() const
{
    switch (m_predicateType.codingKey()) {
    case PredicateType::CodingKeys::containText:
        return PredicateType::containText(m_placeholderText);
    case PredicateType::CodingKeys::creationDate:
        // Only a fixed date takes the buffer; "today" or "this week" must stay relative and not
        // freeze into a day.
        if (!m_predicateType.creationDateValue().isDynamicDate())
            return PredicateType::creationDate(CreationDateType::staticDate(m_placeholderDate));
        return m_predicateType;
    default:
        return m_predicateType;
    }
}

namespace {
const PredicateType &defaultPredicate(PredicateType::CodingKeys kind)
{
    switch (kind) {
    case PredicateType::CodingKeys::appBundleID:
        return PredicateType::defaultAppBundleID();
    case PredicateType::CodingKeys::creationDate:
        return PredicateType::defaultCreationDate();
    case PredicateType::CodingKeys::uniformType:
        return PredicateType::defaultUniformType();
    case PredicateType::CodingKeys::containText:
        return PredicateType::defaultContainText();
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // warn when a new kind lacks a case.
    return PredicateType::defaultAppBundleID();
}
} // namespace

void appendDefaultPredicate(PredicateTypeModelList &rows, bool distinctKinds)
{
    if (!distinctKinds) {
        rows.append(std::make_shared<PredicateTypeModel>(PredicateType::defaultAppBundleID()));
        return;
    }
    // The order of allCodingKeys() decides: with rows of its first and third kinds present, the
    // second is added.
    for (PredicateType::CodingKeys kind : PredicateType::allCodingKeys()) {
        const bool taken = std::any_of(rows.cbegin(), rows.cend(),
                                       [kind](const auto &row) { return row->predicateType().codingKey() == kind; });
        if (!taken) {
            rows.append(std::make_shared<PredicateTypeModel>(defaultPredicate(kind)));
            return;
        }
    }
}

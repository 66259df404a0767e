/*
 * Gives the phrases the editor shows for conditions, dates and the any/all choice, and the content
 * types it offers. The description() overloads build on each other: a condition is named by its
 * kind, a date by its relative phrase or one fixed text. Each call looks its text up by key
 * through smartListKitText(), so nothing is stored here.
 */
#include "SmartListKit/SmartListVocabulary.h"

#include "SmartListKit/SmartListKitStrings.h"

QString description(ComposeType type)
{
    switch (type) {
    case ComposeType::any:
        //% "any"
        return smartListKitText(QT_TRID_NOOP("any"));
    case ComposeType::all:
        //% "all"
        return smartListKitText(QT_TRID_NOOP("all"));
    }
    // Only a value outside the enumerators gets here and yields an empty text; leaving out a
    // default label lets the compiler warn about a new enumerator without a phrase.
    return {};
}

QString description(PredicateType::CodingKeys kind)
{
    switch (kind) {
    case PredicateType::CodingKeys::appBundleID:
        //% "From the App"
        return smartListKitText(QT_TRID_NOOP("predicate-type.from-the-app"));
    case PredicateType::CodingKeys::creationDate:
        //% "Creation Date"
        return smartListKitText(QT_TRID_NOOP("predicate-type.creation-date"));
    case PredicateType::CodingKeys::uniformType:
        //% "Content Type"
        return smartListKitText(QT_TRID_NOOP("predicate-type.content-type"));
    case PredicateType::CodingKeys::containText:
        //% "Contain Text"
        return smartListKitText(QT_TRID_NOOP("predicate-type.contain-text"));
    }
    return {};
}

// The value plays no part: two keyword conditions with different texts have the same description.
QString description(const PredicateType &type)
{
    return description(type.codingKey());
}

// A fixed date is described without its day, so a null date works too; the picker beside the
// button shows the day.
QString description(const CreationDateType &type)
{
    if (type.isDynamicDate())
        return description(type.dynamicDateValue());
    //% "is the date"
    return smartListKitText(QT_TRID_NOOP("creation-date.is-the-date"));
}

// The phrases read on from the kind's name, as in "Creation Date" followed by "is today".
QString description(DynamicDateType type)
{
    switch (type) {
    case DynamicDateType::today:
        //% "is today"
        return smartListKitText(QT_TRID_NOOP("dynamic-date-type.is-today"));
    case DynamicDateType::yesterday:
        //% "is yesterday"
        return smartListKitText(QT_TRID_NOOP("dynamic-date-type.is-yesterday"));
    case DynamicDateType::thisWeek:
        //% "is this week"
        return smartListKitText(QT_TRID_NOOP("dynamic-date-type.is-this-week"));
    case DynamicDateType::thisMonth:
        //% "is this month"
        return smartListKitText(QT_TRID_NOOP("dynamic-date-type.is-this-month"));
    case DynamicDateType::thisYear:
        //% "is this year"
        return smartListKitText(QT_TRID_NOOP("dynamic-date-type.is-this-year"));
    }
    return {};
}

// The first member is the identifier that goes into the condition, so changing it would leave
// stored conditions without a match here; the second is only shown. The order is that of the menu.
QList<ContentType> contentTypes()
{
    return {
        //% "Text"
        {QStringLiteral("public.text"), smartListKitText(QT_TRID_NOOP("content-type.text"))},
        //% "Image"
        {QStringLiteral("public.image"), smartListKitText(QT_TRID_NOOP("content-type.image"))},
        //% "Link"
        {QStringLiteral("public.url"), smartListKitText(QT_TRID_NOOP("content-type.link"))},
        //% "File"
        {QStringLiteral("public.file-url"), smartListKitText(QT_TRID_NOOP("content-type.file"))},
        //% "Color"
        {QStringLiteral("com.apple.cocoa.pasteboard.color"), smartListKitText(QT_TRID_NOOP("content-type.color"))},
    };
}

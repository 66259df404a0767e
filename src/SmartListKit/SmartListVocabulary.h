#pragma once
// What the rule editor shows for the rule's enumerations, and the content types a condition can choose from.

#include "SmartListCore/ComposeType.h"
#include "SmartListCore/ContentType.h"
#include "SmartListCore/CreationDateType.h"
#include "SmartListCore/DynamicDateType.h"
#include "SmartListCore/PredicateType.h"

#include <QList>
#include <QString>

QString description(ComposeType type);
// Names the kind of condition only; its value plays no part.
QString description(const PredicateType &type);
QString description(PredicateType::CodingKeys kind);
// A fixed date is described without the date.
QString description(const CreationDateType &type);
QString description(DynamicDateType type);

// The content types a content-type condition offers, in menu order; built anew with fresh texts at every call.
QList<ContentType> contentTypes();

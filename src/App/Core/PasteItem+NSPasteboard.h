#pragma once
// The pasteboard writer: every copy and paste of stored items clears a pasteboard, writes the items in the
// requested text form and answers the new change count, so that capture knows the write for the program's own.
// The receiving application may change what is written: the file manager ("com.apple.finder") gets all stored
// data, the word processor ("com.microsoft.Word") the stored data without its OLE types. Main thread only.
#include "App/Panel/WindowViewModel.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Pasteboard;
class PasteItem;

// The text of the form's case name, and back (exact, case-sensitive).
QString rawValue(PreferTextType preferTextType);
std::optional<PreferTextType> preferTextTypeFromRawValue(const QString &rawValue);

// targetBundleID: the bundle identifier of the application that will receive the items; a null string for a
// copy without target or a target without identifier. Answers the pasteboard's change count after the write.
qint64 writeToPasteboard(Pasteboard &pasteboard, const QString &targetBundleID, CopyPasteAction::Action action,
                         PreferTextType preferTextType, const QList<PasteItem *> &items);
// Adds one item in the form after what the pasteboard holds since it was cleared.
void copyToPasteboard(const PasteItem *item, Pasteboard &pasteboard, PreferTextType preferTextType,
                      const QString &targetBundleID);
// Adds the item's stored data.
void writeStoredData(const PasteItem *item, Pasteboard &pasteboard, const QString &targetBundleID);

// Whether the form userDefaults writes plain text: pasteTextOption 1, turned around while the modifiers of
// plainTextMode are held.
bool shouldUsePlainText();
// The modifiers (stored form) of the input event being handled; none outside of one. Reads Qt's state of the
// last input event unless replaced.
void setCurrentEventModifierFlagsSource(std::function<std::optional<quint64>()> source);

// One request per item, in order, with the request's action and form.
QList<CopyPasteAction> splitIntoSingleItemActions(const CopyPasteAction &action);

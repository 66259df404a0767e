/*
 * Puts stored items on a pasteboard in the form the request and the receiving application call
 * for. writeToPasteboard() clears the pasteboard once, then either writes full items for the
 * Finder or sends each item through copyToPasteboard(), which chooses between a plain-text form
 * and writeStoredData(). The form userDefaults is settled only at that moment, from the settings
 * and the modifiers then held. The one piece of shared state besides the loggers is the
 * replaceable modifier source.
 */
#include "App/Core/PasteItem+NSPasteboard.h"

#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/PasteItem+TextForms.h"
#include "App/Core/Settings.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"

#include <QGuiApplication>

namespace {

const Logger &actionLogger()
{
    static Logger log(QStringLiteral("CopyPasteAction"));
    return log;
}

const Logger &itemLogger()
{
    static Logger log(QStringLiteral("PasteItem+NSPasteboard"));
    return log;
}

const QString finderBundleID = QStringLiteral("com.apple.finder");
const QString wordBundleID = QStringLiteral("com.microsoft.Word");
// Matched as a prefix, so one entry covers every type whose name begins with it.
const QString oleTypePrefix = QStringLiteral("com.microsoft.ole");

struct RawValueEntry
{
    PreferTextType type;
    const char *rawValue;
};
// Serves both directions of the conversion. A form missing here gives a null string from
// rawValue() and cannot be read back, so a new form needs a line in this table.
constexpr RawValueEntry rawValues[] = {
    {PreferTextType::userDefaults, "userDefaults"},
    {PreferTextType::plainText, "plainText"},
    {PreferTextType::originText, "originText"},
    {PreferTextType::plainTextWithDashBullet, "plainTextWithDashBullet"},
    {PreferTextType::plainTextWithStarBullet, "plainTextWithStarBullet"},
    {PreferTextType::plainTextWithNumberedBullet, "plainTextWithNumberedBullet"},
    {PreferTextType::plainTextWithoutBullet, "plainTextWithoutBullet"},
    {PreferTextType::markdownForURL, "markdownForURL"},
};

std::function<std::optional<quint64>()> &modifierFlagsSource()
{
    // Empty until setCurrentEventModifierFlagsSource() fills it; an empty function means Qt's own
    // state is read.
    static std::function<std::optional<quint64>()> source;
    return source;
}

std::optional<quint64> currentEventModifierFlags()
{
    if (const auto &source = modifierFlagsSource())
        return source();
    // Without an application object there is no input state to ask for, which counts as no
    // modifiers held.
    if (!qGuiApp)
        return std::nullopt;
    return KeyTable::modifierFlags(QGuiApplication::keyboardModifiers());
}

// Rich text copied without a plain-text form still pastes into a field that takes only plain text.
bool needsPlainTextBesideRichText(const PasteItem *item, const QStringList &types)
{
    // A plain-text entry that is already there is kept, not replaced by the item's text.
    if (item->text().isEmpty() || types.contains(CommonPasteboardType::string))
        return false;
    return types.contains(CommonPasteboardType::html) || types.contains(CommonPasteboardType::rtf);
}

} // namespace

QString rawValue(PreferTextType preferTextType)
{
    for (const RawValueEntry &entry : rawValues) {
        if (entry.type == preferTextType)
            return QString::fromLatin1(entry.rawValue);
    }
    return QString();
}

std::optional<PreferTextType> preferTextTypeFromRawValue(const QString &text)
{
    for (const RawValueEntry &entry : rawValues) {
        if (text == QLatin1String(entry.rawValue))
            return entry.type;
    }
    return std::nullopt;
}

// The action is unnamed because it has no effect on what is written.
qint64 writeToPasteboard(Pasteboard &pasteboard, const QString &targetBundleID, CopyPasteAction::Action,
                         PreferTextType preferTextType, const QList<PasteItem *> &items)
{
    // Must come first, since the calls below only add. With an empty item list the pasteboard is
    // therefore left cleared.
    pasteboard.clearContents();
    if (targetBundleID == finderBundleID) {
        QList<PasteboardItem> pasteboardItems;
        for (qsizetype i = 0; i < items.size(); ++i) {
            actionLogger().info("Write to pasteboard item for Finder %1", i + 1);
            pasteboardItems.append(pasteboardItemWithAllData(items.at(i)));
        }
        // The Finder gets all items in a single write, and the requested text form is not applied
        // to them.
        pasteboard.writeObjects(pasteboardItems);
    } else {
        for (qsizetype i = 0; i < items.size(); ++i) {
            copyToPasteboard(items.at(i), pasteboard, preferTextType, targetBundleID);
            actionLogger().info("Write to pasteboard item %1 for %2", i + 1,
                                targetBundleID.isEmpty() ? QStringLiteral("Unknown") : targetBundleID);
        }
    }
    // Read after the last write, so the count also covers the clearing and every item added.
    return pasteboard.changeCount();
}

void copyToPasteboard(const PasteItem *item, Pasteboard &pasteboard, PreferTextType preferTextType,
                      const QString &targetBundleID)
{
    itemLogger().info("Copy to pasteboard with prefer textType: %1", rawValue(preferTextType));
    switch (preferTextType) {
    case PreferTextType::userDefaults:
        // The form is passed on as plainText because the choice has been made here. Items without
        // usable text still come back from plainTextPasteboardItem() with all their stored data.
        if (shouldUsePlainText())
            pasteboard.writeObjects({plainTextPasteboardItem(item, PreferTextType::plainText)});
        else
            writeStoredData(item, pasteboard, targetBundleID);
        break;
    case PreferTextType::originText:
        writeStoredData(item, pasteboard, targetBundleID);
        break;
    default:
        pasteboard.writeObjects({plainTextPasteboardItem(item, preferTextType)});
        break;
    }
}

void writeStoredData(const PasteItem *item, Pasteboard &pasteboard, const QString &targetBundleID)
{
    if (targetBundleID == wordBundleID) {
        const PasteItemData *data = item->itemData();
        if (!data)
            return;
        // Collects only the types really written, so the test below judges what the receiver gets
        // and not what was stored.
        QStringList types;
        for (const PasteItemDataStruct &entry : data->getPasteItemDataArray()) {
            if (!entry.type.startsWith(oleTypePrefix)) {
                pasteboard.setData(entry.data, entry.type);
                types.append(entry.type);
            }
        }
        if (needsPlainTextBesideRichText(item, types))
            pasteboard.setString(item->text(), CommonPasteboardType::string);
        return;
    }
    // The text is added to this temporary pasteboard item; the stored item stays as it was.
    PasteboardItem stored = pasteboardItemWithAllData(item);
    if (needsPlainTextBesideRichText(item, stored.types()))
        stored.setString(item->text(), CommonPasteboardType::string);
    pasteboard.writeObjects({stored});
}

bool shouldUsePlainText()
{
    const quint64 mask = quint64(sharedDefaults().integerForKey(SettingsKey::plainTextMode));
    const std::optional<quint64> flags = currentEventModifierFlags();
    // All bits of the mask must be down: with mask 6, flags 7 count as held and flags 4 do not.
    // Unknown flags count as not held.
    const bool held = flags && (*flags & mask) == mask;
    // The inequality works as an exclusive or: option 1 with the modifiers held gives true !=
    // true, so stored data is written; another option with them held gives plain text.
    return (sharedDefaults().integerForKey(SettingsKey::pasteTextOption) == 1) != held;
}

void setCurrentEventModifierFlagsSource(std::function<std::optional<quint64>()> source)
{
    // Setting an empty function brings back Qt's state.
    modifierFlagsSource() = std::move(source);
}

QList<CopyPasteAction> splitIntoSingleItemActions(const CopyPasteAction &action)
{
    QList<CopyPasteAction> actions;
    // The pointers are carried over, not the items copied, so the items must outlive the new
    // actions. An empty request gives an empty list.
    for (PasteItem *item : action.pasteItems)
        actions.append(CopyPasteAction{action.action, action.preferTextType, {item}});
    return actions;
}

// The program as it starts for real, plus a control pipe through which an end-to-end test puts items into the
// store and sends paste and copy requests as the item list does, and a state file in which it reads what the
// program shows.
//
//     tavrelin-paste-harness --control <fifo> --state <file>
//
// Commands, one per line:
//   seed <text>                 a plain-text item with the text, the newest (and the statistics, as at a first launch)
//   paste|copy <form> <text>    a request in the form (a PreferTextType raw value) for the item with the text
//   set <key> <true|false|text> a setting
//   state                       writes the state file, then renames it into place
#include "App/Core/AppDelegate.h"
#include "App/Core/PasteItem+NSPasteboard.h"
#include "App/Core/Settings.h"
#include "HUDKit/HUD.h"
#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "ProgramHarness.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"
#include "support/harness/HarnessControl.h"

#include <QApplication>
#include <QLabel>
#include <QTranslator>

namespace {

PasteItem *itemWithText(const QString &text)
{
    ManagedObjectContext *context = PersistenceController::shared().viewContext();
    for (PasteItem *item : context->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest())) {
        if (item->text() == text)
            return item;
    }
    return nullptr;
}

void seed(const QString &text)
{
    ManagedObjectContext *context = PersistenceController::shared().viewContext();
    PasteStats::getOrCreatePasteStats(context);
    auto *item = new PasteItem(context);
    item->setBaseUniformType(CommonPasteboardType::text);
    item->setText(text);
    item->setTimestamp(Clock::current().now());
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{CommonPasteboardType::string, text.toUtf8()}});
    item->setItemData(data);
    item->markModified();
    context->save();
}

void request(AppDelegate &delegate, CopyPasteAction::Action action, const QString &arguments)
{
    const QString form = arguments.section(u' ', 0, 0);
    PasteItem *item = itemWithText(arguments.section(u' ', 1));
    if (!item)
        return;
    Q_EMIT delegate.windowViewModel->pasteOrCopyPasteItems(
        CopyPasteAction{action, preferTextTypeFromRawValue(form).value_or(PreferTextType::userDefaults), {item}});
}

void setSetting(const QString &arguments)
{
    const QString key = arguments.section(u' ', 0, 0);
    const QString value = arguments.section(u' ', 1);
    if (value == u"true" || value == u"false")
        sharedDefaults().setValue(key, value == u"true");
    else
        sharedDefaults().setValue(key, value);
}

void writeState(AppDelegate &delegate, const QString &path)
{
    QStringList lines;
    lines << QStringLiteral("storeLoaded=%1").arg(PersistenceController::shared().isLoaded());
    QWidget *hud = HUD::window();
    lines << QStringLiteral("hudVisible=%1").arg(hud && hud->isVisible());
    if (auto *label = hud ? hud->findChild<QLabel *>(QStringLiteral("titleLabel")) : nullptr)
        lines << QStringLiteral("hudText=") + label->text();
    QWidget *modal = QApplication::activeModalWidget();
    lines << QStringLiteral("modal=") + (modal ? modal->objectName() : QString());
    lines << QStringLiteral("changeCount=%1").arg(delegate.pasteboardCurrentChangeCount);
    lines << QStringLiteral("pasteboardChangeCount=%1").arg(Platform::shared().generalPasteboard().changeCount());
    HarnessControl::writeStateFile(path, lines);
}

void run(AppDelegate &delegate, const QString &line, const QString &statePath)
{
    const QString command = line.section(u' ', 0, 0);
    const QString arguments = line.section(u' ', 1);
    try {
        if (command == u"seed")
            seed(arguments);
        else if (command == u"paste")
            request(delegate, CopyPasteAction::Action::paste, arguments);
        else if (command == u"copy")
            request(delegate, CopyPasteAction::Action::copy, arguments);
        else if (command == u"set")
            setSetting(arguments);
        else if (command == u"state")
            writeState(delegate, statePath);
    } catch (const StoreError &error) {
        qWarning("Harness command failed: %s", qPrintable(error.localizedDescription()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    return runProgramHarness(argc, argv,
                             [](AppDelegate &delegate, const QString &line, const QString &statePath, const QString &) {
                                 run(delegate, line, statePath);
                             });
}

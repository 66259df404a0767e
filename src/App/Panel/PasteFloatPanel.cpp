/*
 * Turns stored integers into the place where the panel appears and the way it treats its state,
 * and adds one key to what FloatPanel handles. The static readers need no panel and map unexpected
 * numbers to the first choice, while appearPositionFromRawValue rejects them. Closing runs through
 * the shared panel state: the key handler emits a request that names this panel and leaves the
 * closing to whoever listens.
 */
#include "App/Panel/PasteFloatPanel.h"

#include "App/Core/Settings.h"
#include "App/Panel/WindowViewModel.h"

#include <QKeyEvent>

#include <xcb/xproto.h>

QList<PasteFloatPanel::AppearPosition> PasteFloatPanel::allAppearPositions()
{
    return {AppearPosition::statusItem, AppearPosition::cursor, AppearPosition::lastPosition};
}

// The range is checked before the cast, because a cast number outside it would match no
// enumerator: 2 gives lastPosition, while 3 and -1 give nothing.
std::optional<PasteFloatPanel::AppearPosition> PasteFloatPanel::appearPositionFromRawValue(qint64 rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return AppearPosition(rawValue);
}

QString PasteFloatPanel::description(AppearPosition position)
{
    switch (position) {
    case AppearPosition::statusItem:
        //% "Appears at Status Icon"
        return qtTrId("tavrelin.appear-option.status-item");
    case AppearPosition::cursor:
        //% "Appears Near Cursor"
        return qtTrId("tavrelin.appear-option.cursor");
    case AppearPosition::lastPosition:
        //% "Appears at Last Position"
        return qtTrId("tavrelin.appear-option.last-position");
    }
    // Reached only by a value that names no enumerator, since each case above returns.
    return QString();
}

PasteFloatPanel::PasteFloatPanel(const QRect &contentRect, bool nonActivating, bool resizable, QWidget *parent)
    : FloatPanel(contentRect, nonActivating, resizable, parent)
{}

PasteFloatPanel::AppearPosition PasteFloatPanel::currentAppearPosition()
{
    switch (sharedDefaults().integerForKey(SettingsKey::appearPosition)) {
    case 2:
        return AppearPosition::lastPosition;
    case 1:
        return AppearPosition::cursor;
    default:
        return AppearPosition::statusItem;
    }
}

PanelKeepState PasteFloatPanel::currentKeepState()
{
    // The cast is sound because threeWaySetting returns nothing but 0, 1 or 2, the values of the
    // three enumerators.
    return PanelKeepState(threeWaySetting(rawValue(SettingsKey::keepState)));
}

int PasteFloatPanel::threeWaySetting(const QString &key)
{
    const qint64 value = sharedDefaults().integerForKey(key);
    // The comparison uses all 64 bits before narrowing, so 4294967297 reads as 0 and is not cut
    // down to 1.
    return value == 1 || value == 2 ? int(value) : 0;
}

void PasteFloatPanel::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+W (Command-W of the design) with no other modifier asks the router to close the panel. Caps Lock
    // counts as a modifier, so with it on the key passes like any other.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Qt's own modifier flags have none for Caps Lock, so it is read from the X11 modifier mask.
    const bool capsLock = event->nativeModifiers() & XCB_MOD_MASK_LOCK;
    // Without a panel state there is nobody to ask, and the key goes on to the base class.
    if (modifiers == Qt::ControlModifier && !capsLock && event->key() == Qt::Key_W && windowViewModel) {
        Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::close(this));
        event->accept();
        return;
    }
    FloatPanel::keyPressEvent(event);
}

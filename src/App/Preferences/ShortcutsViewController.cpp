/*
 * Lays out a recorder for each shortcut and two pop-ups for held modifiers, fills them from the
 * settings and writes changes back. As the recorders' delegate it suspends the global hot keys
 * when a recording begins, passes a finished chord to m_validator, and at the end stores the value
 * and brings the hot keys back. The validator's questions about the other rows and the key being
 * recorded are answered here too. currentRecordingControl ties these calls together, and a
 * recorder's tag is both its grid row and its index in shortcutDescriptors.
 */
#include "App/Preferences/ShortcutsViewController.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("ShortcutsViewController"));
    return log;
}

QLabel *gridLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(11);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
} // namespace

ShortcutsViewController::ShortcutsViewController(QWidget *parent) : PreferencesPane(paneSize, parent)
{
    setObjectName(QStringLiteral("shortcutsPane"));
    // Both hooks are set before the view is built. They are checked for being empty before each
    // call, and resuming does nothing when there is no AppDelegate.
    suspendGlobalShortcuts = [] { Platform::shared().hotKeyCenter().unregisterAllHotKeys(); };
    resumeGlobalShortcuts = [] {
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->registerGlobalShortcuts();
    };
    viewDidLoad();
}

ShortcutsViewController::~ShortcutsViewController()
{
    // The recorders outlive this part of the pane by a little; a focus change while they go must not reach it.
    for (ShortcutRecorder *recorder : findChildren<ShortcutRecorder *>())
        recorder->delegate = nullptr;
    // A window closed in the middle of a recording still gives the hot keys back.
    if (m_hotKeysSuspended && resumeGlobalShortcuts)
        resumeGlobalShortcuts();
}

void ShortcutsViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    shortcutsDescriptionLabel = new QLabel(this);
    shortcutsDescriptionLabel->setObjectName(QStringLiteral("shortcutsDescriptionLabel"));
    shortcutsDescriptionLabel->setAlignment(Qt::AlignCenter);
    shortcutsDescriptionLabel->setWordWrap(true);
    //% "Customize shortcuts so that you can operate with Tavrelin more quickly"
    shortcutsDescriptionLabel->setText(qtTrId("tavrelin.shortcuts.description"));
    layout->addWidget(shortcutsDescriptionLabel);
    layout->addSpacing(20);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(10);
    layout->addLayout(m_grid);
    layout->setAlignment(m_grid, Qt::AlignHCenter);
    layout->addStretch(1);

    // The position in this list becomes the grid row and the recorder's tag, and the tag later
    // picks the settings key to write. The title and the key of an entry therefore have to move
    // together.
    shortcutDescriptors = {
        //% "Activate Tavrelin:"
        {qtTrId("shortcuts.activate-tavrelin"), rawValue(ShortcutKey::showInterface)},
        //% "Reset State:"
        {qtTrId("shortcuts.reset-states"), rawValue(ShortcutKey::resetState)},
        //% "Select Previous List:"
        {qtTrId("shortcuts.select-previous-list"), rawValue(ShortcutKey::showPreviousList)},
        //% "Select Next List:"
        {qtTrId("shortcuts.select-next-list"), rawValue(ShortcutKey::showNextList)},
        //% "Quick Select List:"
        {qtTrId("shortcuts.quick-select-list"), rawValue(ShortcutKey::quickSelectList)},
        //% "Empty Clipboard:"
        {qtTrId("shortcuts.clear-clipboard"), rawValue(ShortcutKey::emptyClipboard)},
        //% "Empty Saved Items:"
        {qtTrId("shortcuts.empty-items"), rawValue(ShortcutKey::emptyItems)},
        //% "Paste the Most Recent Item as Plain Text:"
        {qtTrId("shortcuts.paste-as-plain-text"), rawValue(ShortcutKey::pasteAsPlainText)},
    };
    for (int row = 0; row < shortcutDescriptors.size(); ++row) {
        const ShortcutDescriptor &descriptor = shortcutDescriptors.at(row);
        m_grid->addWidget(gridLabel(descriptor.title, this), row, 0);
        m_grid->addWidget(makeRecorderControl(descriptor.defaultKey, row), row, 1);
    }
    // The pop-ups follow the recorders: with the eight entries above, Quick Paste lands in row 8
    // and Plain Text Mode in row 9.
    const int row = int(shortcutDescriptors.size());
    //% "Quick Paste:"
    m_grid->addWidget(gridLabel(qtTrId("shortcuts.quick-paste"), this), row, 0);
    m_grid->addWidget(makeQuickPastePopUpButton(), row, 1);
    //% "Plain Text Mode:"
    m_grid->addWidget(gridLabel(qtTrId("shortcuts.plain-text-mode:"), this), row + 1, 0);
    m_grid->addWidget(makePlainTextModePopUpButton(), row + 1, 1);
}

// Gives null for an empty grid position and for the pop-up rows, so callers can walk all rows and
// skip what is no recorder.
ShortcutRecorder *ShortcutsViewController::recorder(int row) const
{
    QLayoutItem *item = m_grid->itemAtPosition(row, 1);
    return item ? qobject_cast<ShortcutRecorder *>(item->widget()) : nullptr;
}

ShortcutRecorder *ShortcutsViewController::makeRecorderControl(const QString &key, int tag)
{
    auto *control = new ShortcutRecorder(this);
    control->setObjectName(key);
    control->delegate = this;
    control->tag = tag;
    control->setMinimumWidth(200);
    // Anything but a dictionary that names a key leaves the row empty.
    control->setObjectValue(Shortcut::fromDictionary(sharedDefaults().objectForKey(key)));
    return control;
}

// Fills the pop-up with the hold modifiers and selects the stored one, or the fallback when the
// stored flags match none. The fallback is not written to the settings; that waits until the user
// picks an entry.
QComboBox *ShortcutsViewController::makeHoldModifierPopUpButton(const char *name, SettingsKey key,
                                                                HoldModifier fallback)
{
    auto *popUp = new QComboBox(this);
    popUp->setObjectName(QString::fromLatin1(name));
    const std::optional<HoldModifier> stored = HoldModifiers::fromModifierFlags(sharedDefaults().integerForKey(key));
    for (HoldModifier modifier : HoldModifiers::allCases())
        popUp->addItem(HoldModifiers::title(modifier), int(modifier));
    // Uses the modifier's number as the index, which relies on allCases listing the modifiers in
    // the order of their values, from 0.
    popUp->setCurrentIndex(int(stored.value_or(fallback)));
    // activated is sent for a choice by the user, not for setCurrentIndex, so filling the pop-up
    // stores nothing.
    connect(popUp, &QComboBox::activated, this, [this, popUp, key] { storeHoldModifier(popUp, key); });
    return popUp;
}

QComboBox *ShortcutsViewController::makeQuickPastePopUpButton()
{
    m_quickPaste = makeHoldModifierPopUpButton("quickPastePopUpButton", SettingsKey::quickPaste, HoldModifier::command);
    return m_quickPaste;
}

QComboBox *ShortcutsViewController::makePlainTextModePopUpButton()
{
    m_plainTextMode =
        makeHoldModifierPopUpButton("plainTextModePopUpButton", SettingsKey::plainTextMode, HoldModifier::option);
    return m_plainTextMode;
}

void ShortcutsViewController::storeHoldModifier(QObject *sender, SettingsKey key)
{
    auto *popUp = qobject_cast<QComboBox *>(sender);
    if (!popUp)
        return;
    // The number kept with the entry serves as an index into allCases, hence the range check. What
    // is stored is the modifier's flags, the form makeHoldModifierPopUpButton reads back.
    const int tag = popUp->currentData().toInt();
    if (tag < 0 || tag >= HoldModifiers::allCases().size())
        return;
    sharedDefaults().setValue(key, qlonglong(HoldModifiers::modifierFlags(HoldModifiers::allCases().at(tag))));
}

bool ShortcutsViewController::recorderShouldBeginRecording(ShortcutRecorder *recorder)
{
    // One row records at a time.
    if (currentRecordingControl && currentRecordingControl != recorder)
        currentRecordingControl->cancelRecording();
    // Changed after the other recorder was cancelled: that cancel runs recorderDidEndRecording,
    // which ignores a recorder that is not the current one. It also brings the hot keys back, so
    // they are suspended anew below.
    currentRecordingControl = recorder;
    if (!m_hotKeysSuspended && suspendGlobalShortcuts) {
        suspendGlobalShortcuts();
        m_hotKeysSuspended = true;
    }
    return true;
}

// Validates the chord and, when it is refused, shows the reason. Returning false makes the
// recorder end with its former value.
bool ShortcutsViewController::recorderCanRecordShortcut(ShortcutRecorder *, const Shortcut &shortcut)
{
    const std::optional<QString> reason = m_validator.validate(shortcut);
    if (!reason)
        return true;
    const QString keys = shortcut.keySequence().toString(QKeySequence::NativeText);
    logger().error("Check %1 is token, error: %2", keys, *reason);
    // A refusal alert still open from before is replaced, so they do not pile up.
    delete m_refusal.data();
    auto *alert = new QMessageBox(window());
    m_refusal = alert;
    alert->setObjectName(QStringLiteral("shortcutRefused"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    //% "The shortcut %1 cannot be used"
    alert->setText(qtTrId("shortcuts.cannot-be-used-%1").arg(keys));
    alert->setInformativeText(*reason);
    //% "OK"
    alert->addButton(qtTrId("common.ok-for-sure"), QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the recorder gets its answer and ends the recording while the
    // alert is still on screen.
    alert->open();
    return false;
}

// Function keys may be recorded bare; for other keys the recorder asks for Ctrl, Alt or Super.
bool ShortcutsViewController::recorderAllowsAnyModifierFlags(ShortcutRecorder *, int keyCode)
{
    return Shortcut::isFunctionKey(keyCode);
}

// Also runs after a cancelled recording, where it writes the unchanged value again. The value is
// stored before the hot keys come back, so registration can already find the new shortcut in the
// settings.
void ShortcutsViewController::recorderDidEndRecording(ShortcutRecorder *recorder)
{
    if (!currentRecordingControl || currentRecordingControl != recorder)
        return;
    const int tag = currentRecordingControl->tag;
    if (tag >= 0 && tag < shortcutDescriptors.size()) {
        const std::optional<Shortcut> value = currentRecordingControl->objectValue();
        // A removed shortcut is stored as an empty map, which makeRecorderControl loads as an
        // empty row.
        sharedDefaults().setValue(shortcutDescriptors.at(tag).defaultKey, value ? value->dictionary() : QVariantMap());
    }
    currentRecordingControl = nullptr;
    if (m_hotKeysSuspended) {
        m_hotKeysSuspended = false;
        if (resumeGlobalShortcuts)
            resumeGlobalShortcuts();
    }
}

// Compares with what the other recorders hold now, not with the settings. The row being recorded
// is left out, so typing its own chord again is no conflict. A clash needs the same key code and
// the same modifiers, and `reason` is filled just when false is returned.
bool ShortcutsViewController::shortcutValidatorIsShortcutValid(const Shortcut &shortcut, QString *reason)
{
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        ShortcutRecorder *control = recorder(row);
        if (!control || control == currentRecordingControl)
            continue;
        const std::optional<Shortcut> value = control->objectValue();
        if (value && value->keyCode == shortcut.keyCode && value->modifierFlags == shortcut.modifierFlags) {
            if (reason)
                //% "it's already used. To use this shortcut, first remove or change the other shortcut"
                *reason = qtTrId("shortcuts.already-used");
            return false;
        }
    }
    return true;
}

// Lets the validator leave out the stored shortcut of the row being recorded. With tag 1, for
// example, it returns the settings key of Reset State. Without a recording, or with a tag outside
// the list, it returns an empty string.
QString ShortcutsViewController::shortcutValidatorRecordingKey()
{
    if (!currentRecordingControl)
        return QString();
    const int tag = currentRecordingControl->tag;
    return tag >= 0 && tag < shortcutDescriptors.size() ? shortcutDescriptors.at(tag).defaultKey : QString();
}

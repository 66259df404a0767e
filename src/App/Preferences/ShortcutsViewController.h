#pragma once
// The Shortcuts pane: a recorder for each of the eight shortcut actions and the two hold-modifier pop-ups (quick
// paste, plain-text paste). Every recording and every choice is written to the settings at once; the application
// delegate registers the hot keys again from them. A recording that another row, a panel command or another
// program already uses is refused with its reason, on the Settings window.
#include "App/Panel/HoldModifier.h"
#include "App/Preferences/PreferencesPane.h"
#include "App/Preferences/ShortcutRecorder.h"
#include "App/Preferences/ShortcutValidator.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

class QGridLayout;
class QLabel;

struct ShortcutDescriptor
{
    QString title;
    QString defaultKey;
};

class ShortcutsViewController : public PreferencesPane,
                                public ShortcutRecorderDelegate,
                                public ShortcutValidatorDelegate
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{600, 480};

    explicit ShortcutsViewController(QWidget *parent = nullptr);
    ~ShortcutsViewController() override;

    QPointer<QLabel> shortcutsDescriptionLabel;
    QGridLayout *gridView() const { return m_grid; }
    QList<ShortcutDescriptor> shortcutDescriptors;
    QPointer<ShortcutRecorder> currentRecordingControl;
    // The recorder of a row (0 to 7), and the two pop-ups.
    ShortcutRecorder *recorder(int row) const;
    QComboBox *quickPastePopUpButton() const { return m_quickPaste; }
    QComboBox *plainTextModePopUpButton() const { return m_plainTextMode; }
    // The last refusal shown, while it is open.
    QMessageBox *refusalAlert() const { return m_refusal; }

    // Let go of the global hot keys while a row records, and take them back after; the application delegate's
    // registration unless replaced.
    std::function<void()> suspendGlobalShortcuts;
    std::function<void()> resumeGlobalShortcuts;

    ShortcutRecorder *makeRecorderControl(const QString &key, int tag);
    QComboBox *makeQuickPastePopUpButton();
    QComboBox *makePlainTextModePopUpButton();
    void storeHoldModifier(QObject *sender, SettingsKey key);

    bool recorderShouldBeginRecording(ShortcutRecorder *recorder) override;
    bool recorderCanRecordShortcut(ShortcutRecorder *recorder, const Shortcut &shortcut) override;
    bool recorderAllowsAnyModifierFlags(ShortcutRecorder *recorder, int keyCode) override;
    void recorderDidEndRecording(ShortcutRecorder *recorder) override;

    bool shortcutValidatorIsShortcutValid(const Shortcut &shortcut, QString *reason) override;
    QString shortcutValidatorRecordingKey() override;

private:
    QComboBox *makeHoldModifierPopUpButton(const char *name, SettingsKey key, HoldModifier fallback);
    void viewDidLoad();

    QGridLayout *m_grid = nullptr;
    ShortcutValidator m_validator{this};
    QPointer<QComboBox> m_quickPaste;
    QPointer<QComboBox> m_plainTextMode;
    QPointer<QMessageBox> m_refusal;
    bool m_hotKeysSuspended = false;
};

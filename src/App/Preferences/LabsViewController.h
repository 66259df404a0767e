#pragma once
// The Labs pane: switches for the experimental features (the new pin window, link titles fetched after a copy,
// copied hexadecimal colours recorded as colours). Each writes its setting at once; the features read it where
// they use it, and the pane shows the values of when it was built.
#include "App/Preferences/PreferencesPane.h"

#include <QPointer>

class QCheckBox;
class QLabel;
enum class SettingsKey;

class LabsViewController : public PreferencesPane
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{600, 240};

    explicit LabsViewController(QWidget *parent = nullptr);

    QPointer<QLabel> lablsDescriptionLabel;
    QPointer<QCheckBox> enableNewPinWindowFeature;
    QPointer<QCheckBox> fetchTitleForLinkItemsAutomatically;
    QPointer<QCheckBox> hexColorAutomaticRecognitionButton;

    void onEnableNewPinWindowFeature();
    void onEnableLinkPreview();
    void onEnableHexColorAutomaticRecognition();

private:
    void viewDidLoad();
    QCheckBox *makeButton(const char *name, const QString &title, SettingsKey key,
                          void (LabsViewController::*action)());
    static void saveState(const QCheckBox *button, SettingsKey key);
};

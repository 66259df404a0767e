/*
 * Shows a description above three check boxes, each bound to one boolean setting. The constructor
 * builds everything through viewDidLoad, where makeButton creates a box, loads its stored value
 * and connects its click. A click runs that box's own handler, which passes the box and its key to
 * saveState.
 */
#include "App/Preferences/LabsViewController.h"

#include "App/Core/Settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

LabsViewController::LabsViewController(QWidget *parent) : PreferencesPane(paneSize, parent)
{
    setObjectName(QStringLiteral("labsPane"));
    viewDidLoad();
}

void LabsViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 24, 40, 24);
    layout->setSpacing(14);
    lablsDescriptionLabel = new QLabel(this);
    lablsDescriptionLabel->setObjectName(QStringLiteral("lablsDescriptionLabel"));
    lablsDescriptionLabel->setWordWrap(true);
    //% "Features in Labs are not stable yet, and may be changed in the future release."
    lablsDescriptionLabel->setText(qtTrId("labs.description"));
    layout->addWidget(lablsDescriptionLabel);
    // Comes on top of the regular spacing of 14, so the description stands 20 pixels above the
    // first check box.
    layout->addSpacing(6);

    //% "New \"Pin\" Window Feature"
    enableNewPinWindowFeature =
        makeButton("enableNewPinWindowFeature", qtTrId("labs.new-pin-window-feature"),
                   SettingsKey::enableNewPinWindowFeature, &LabsViewController::onEnableNewPinWindowFeature);
    fetchTitleForLinkItemsAutomatically =
        makeButton("fetchTitleForLinkItemsAutomatically",
                   //% "Fetch title for link items automatically"
                   qtTrId("labs.fetch-title-for-link-items-automatically"), SettingsKey::enableLinkPreview,
                   &LabsViewController::onEnableLinkPreview);
    hexColorAutomaticRecognitionButton =
        makeButton("hexColorAutomaticRecognitionButton",
                   //% "HEX color automatic recognition"
                   qtTrId("labs.hex-color-automatic-recognition"), SettingsKey::enableHexColorAutomaticRecognition,
                   &LabsViewController::onEnableHexColorAutomaticRecognition);
    // The order here is the order on screen. A further switch has to be listed too, or it stays a
    // child of the pane without a place in the layout.
    for (QCheckBox *button : {enableNewPinWindowFeature.data(), fetchTitleForLinkItemsAutomatically.data(),
                              hexColorAutomaticRecognitionButton.data()})
        layout->addWidget(button);
    // Takes up the spare height, keeping the controls together at the top.
    layout->addStretch(1);
}

// The key given here only sets the initial check mark; the action names its own key when saving.
// Both must be the same, or the box would show one setting and write another.
QCheckBox *LabsViewController::makeButton(const char *name, const QString &title, SettingsKey key,
                                          void (LabsViewController::*action)())
{
    auto *button = new QCheckBox(title, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setChecked(sharedDefaults().boolForKey(key));
    connect(button, &QCheckBox::clicked, this, action);
    return button;
}

// Called after the click has flipped the box, so isChecked() is already the new value: clicking an
// unchecked box stores true.
void LabsViewController::saveState(const QCheckBox *button, SettingsKey key)
{
    sharedDefaults().setValue(key, button->isChecked());
}

void LabsViewController::onEnableNewPinWindowFeature()
{
    saveState(enableNewPinWindowFeature, SettingsKey::enableNewPinWindowFeature);
}

void LabsViewController::onEnableLinkPreview()
{
    // The setting's key is named differently from the check box; this pairing matches the one in
    // viewDidLoad.
    saveState(fetchTitleForLinkItemsAutomatically, SettingsKey::enableLinkPreview);
}

void LabsViewController::onEnableHexColorAutomaticRecognition()
{
    saveState(hexColorAutomaticRecognitionButton, SettingsKey::enableHexColorAutomaticRecognition);
}

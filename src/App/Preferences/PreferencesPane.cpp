/*
 * Gives a pane its starting size, which layouts may later change.
 */
#include "App/Preferences/PreferencesPane.h"

PreferencesPane::PreferencesPane(QSize size, QWidget *parent) : QWidget(parent)
{
    resize(size);
}

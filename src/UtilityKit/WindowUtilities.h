#pragma once
// Window geometry helpers shared by the panel windows and the preferences window.
#include <QSize>

class QWidget;

// Gives the window a new content size while its top edge stays where it is.
void resizeKeepingTop(QWidget *window, QSize contentSize);
// The number of visible top-level windows at the normal level (floating panels, tool windows and popups excluded).
int visibleNormalWindowCount();

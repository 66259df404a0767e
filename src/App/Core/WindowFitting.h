#pragma once
// Keeps a window of ours inside its screen's available area, however small or scaled that screen is.
class QWidget;
class QScrollArea;

// A window that fits its screen's available area (frame included) is only moved inside it. A larger one is made
// smaller where its minimum allows; where it does not, its contents move into a scroll area, the window takes the
// area's size and the view scrolls so that its default button shows. Call it once the window has its contents
// and size, and again whenever it changes them; a window fitted before keeps its one scroll area. Returns whether
// the contents scroll now.
bool fitWindowToScreen(QWidget *window);

// The scroll area fitWindowToScreen gave the window, or nullptr when it needed none.
QScrollArea *fittedScrollArea(QWidget *window);

#pragma once
// The guide shown when a paste into the front application is refused: here the synthetic Ctrl+V needs an
// X11 display with the XTEST extension, so the guide says why there is none and what the user can do.
// Main thread; modal.

void showAccessibilityPermissionAlert();

#pragma once
// Whether a compositing manager blends the windows of the screen, so that see-through parts of a window show what
// lies behind. Without one (the usual case under plain X11 window managers) they show garbage or black.

bool compositingManagerRunning();

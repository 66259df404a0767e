#pragma once
// The on-screen message: one borderless, translucent window above everything that shows the view it is given,
// never takes focus, and fades out after a while. Main thread only.
#include "HUDKit/HUDConfiguration.h"

#include <QColor>

class QImage;
class QWidget;

// How the message looks without a compositor, where it cannot be see-through: an opaque rounded panel that stands
// out from what lies behind it (dark over a light backdrop, light over a dark one), a 1-px border and text in the
// panel's matching colour.
struct HUDMaterial
{
    QColor fill;
    QColor border;
    QColor text;

    // The look over a backdrop of this colour: of the two, the panel that contrasts more with it.
    static HUDMaterial over(const QColor &backdrop);
    // The mean colour of what lies behind the message; invalid for an empty image.
    static QColor meanColor(const QImage &backdrop);
};

class HUD
{
public:
    HUD() = delete;

    // Shows the view (the window takes it over) in the message window, made on first use or reused with its
    // first corner radius and shadow, sized to the view's natural size, placed and brought to the front; a
    // positive hideAfterSeconds replaces the pending hide. A message shown while the previous one fades stops
    // the fade and its pending hide first.
    static void show(QWidget *view, const HUDConfiguration &configuration);
    // Fades the window out over 0.2 s and discards it; nothing when there is no window.
    static void hide();

    // The message window while it exists, else nullptr.
    static QWidget *window();
    static constexpr double fadeDuration = 0.2;
};

#pragma once
// The areas of a screen's top edge to the left and right of a camera housing (a "notch"), in screen coordinates.
// Only a screen with such a housing reports them; X11 outputs describe none, so the Linux backend reports none.
#include <QRectF>

#include <optional>

class QScreen;

class ScreenAreas
{
public:
    virtual ~ScreenAreas();
    virtual std::optional<QRectF> auxiliaryTopLeftArea(const QScreen *screen) const = 0;
    virtual std::optional<QRectF> auxiliaryTopRightArea(const QScreen *screen) const = 0;
};

class X11ScreenAreas : public ScreenAreas
{
public:
    std::optional<QRectF> auxiliaryTopLeftArea(const QScreen *) const override { return std::nullopt; }
    std::optional<QRectF> auxiliaryTopRightArea(const QScreen *) const override { return std::nullopt; }
};

#pragma once
// How an on-screen message looks, where it appears and how long it stays.

struct HUDConfiguration
{
    enum class HUDPosition
    {
        center = 0,
        bottomRight = 1
    };

    HUDConfiguration(double cornerRadius = 10, HUDPosition position = HUDPosition::center,
                     double hideAfterSeconds = 1.5, bool hasShadow = false)
        : cornerRadius(cornerRadius), position(position), hideAfterSeconds(hideAfterSeconds), hasShadow(hasShadow)
    {}

    double cornerRadius;
    HUDPosition position;
    // From showing to the start of the fade-out; 0 or less: it stays until HUD::hide().
    double hideAfterSeconds;
    bool hasShadow;
};

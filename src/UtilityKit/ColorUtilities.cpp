/*
 * Turns packed numbers and hexadecimal text into opaque colours, and shifts or tests their
 * brightness. Text becomes a number that goes through colorFromRgbHex, and darker is lighter with
 * the amount negated.
 */
#include "UtilityKit/ColorUtilities.h"

#include <algorithm>
#include <cctype>

QColor colorFromRgbHex(quint32 rgbHex)
{
    return QColor::fromRgbF(((rgbHex >> 16) & 0xff) / 255.0f, ((rgbHex >> 8) & 0xff) / 255.0f, (rgbHex & 0xff) / 255.0f,
                            1.0f);
}

QColor colorFromHexString(const QString &text)
{
    QStringView view = QStringView(text).trimmed();
    if (view.startsWith(QLatin1Char('#')))
        view = view.mid(1);
    // Scan the longest leading run of hexadecimal digits, like a number scanner would.
    qsizetype length = 0;
    // toLatin1 can yield bytes above 127, whose class depends on the C locale, so only ASCII
    // counts.
    while (length < view.size() && std::isxdigit(static_cast<unsigned char>(view[length].toLatin1())) &&
           view[length].unicode() < 128)
        ++length;
    if (length == 0)
        return QColor::fromRgbF(0, 0, 0, 1);
    bool ok = false;
    // Sixteen digits are the most a quint64 holds. "#1E90FF" gives red 30, green 144, blue 255; a
    // value beyond 32 bits is capped and comes out white.
    const quint64 value = view.left(std::min<qsizetype>(length, 16)).toULongLong(&ok, 16);
    return colorFromRgbHex(ok ? static_cast<quint32>(std::min<quint64>(value, 0xffffffffULL)) : 0xffffffffU);
}

bool isLight(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const double brightness = color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb
                                  ? (rgb.redF() + rgb.greenF() + rgb.blueF()) / 3.0
                                  : rgb.redF();
    return brightness > 0.8;
}

QColor lighter(const QColor &color, double amount)
{
    const QColor rgb = color.toRgb();
    // Each channel stops at the limit by itself: 0.9 plus 0.2 gives 1, so darkening by 0.2
    // afterwards gives 0.8.
    return QColor::fromRgbF(std::clamp(rgb.redF() + amount, 0.0, 1.0), std::clamp(rgb.greenF() + amount, 0.0, 1.0),
                            std::clamp(rgb.blueF() + amount, 0.0, 1.0), 1.0);
}

QColor darker(const QColor &color, double amount)
{
    return lighter(color, -amount);
}

#include "HUDKit/HUD.h"

#include "Platform/Dispatch.h"
#include "Platform/X11Compositor.h"
#include "UtilityKit/ColorContrast.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace {

QRegion roundedRegion(const QSize &size, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The rounded background: translucent in the window colour where a compositor blends windows, otherwise the
// opaque material chosen for what lies behind. Dragging it moves the window.
class HUDBackgroundView : public QWidget
{
public:
    HUDBackgroundView(double cornerRadius, QWidget *parent) : QWidget(parent), m_cornerRadius(cornerRadius)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
public:
    // Opaque from now on, in this look; the text of the views inside takes its colour.
    void setMaterial(const HUDMaterial &material)
    {
        m_material = material;
        QPalette colours = palette();
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            colours.setColor(role, material.text);
        setPalette(colours);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_material) {
            // Inset by half the border, so the 1-px line lies inside the window's rounded shape.
            const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(m_material->border, 1.0));
            painter.setBrush(m_material->fill);
            painter.drawRoundedRect(inner, m_cornerRadius, m_cornerRadius);
            return;
        }
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.9f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, fill);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            window()->move(event->globalPosition().toPoint() - m_dragOffset);
    }

public:
    double cornerRadius() const { return m_cornerRadius; }

private:
    double m_cornerRadius;
    QPoint m_dragOffset;
    std::optional<HUDMaterial> m_material;
};

struct HUDState
{
    QPointer<QWidget> window;
    QPointer<HUDBackgroundView> background;
    WorkItem hideWorkItem;
    // The end of the fade in progress; empty when the window is not fading.
    WorkItem fadeCompletion;
    QPointer<QPropertyAnimation> fadeAnimation;
};

HUDState &state()
{
    static HUDState s;
    return s;
}

void stopFade()
{
    HUDState &s = state();
    if (s.fadeCompletion.isEmpty())
        return;
    s.fadeCompletion.cancel();
    s.fadeCompletion = WorkItem();
    if (s.fadeAnimation)
        s.fadeAnimation->stop();
    s.hideWorkItem.cancel();
    if (s.window)
        s.window->setWindowOpacity(1);
}

void makeWindow(const HUDConfiguration &configuration)
{
    HUDState &s = state();
    Qt::WindowFlags flags =
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (!configuration.hasShadow)
        flags |= Qt::NoDropShadowWindowHint;
    auto *window = new QWidget(nullptr, flags);
    window->setObjectName(QStringLiteral("HUDWindow"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground, compositingManagerRunning());
    window->setGeometry(0, 0, 400, 80);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *background = new HUDBackgroundView(configuration.cornerRadius, window);
    layout->addWidget(background);
    s.window = window;
    s.background = background;
}

void place(QWidget *window, const QSize &size, HUDConfiguration::HUDPosition position)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    switch (position) {
    case HUDConfiguration::HUDPosition::center: {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        break;
    }
    case HUDConfiguration::HUDPosition::bottomRight: {
        // The full screen, not the work area, as the message is meant for the screen's very corner.
        const QRect full = screen->geometry();
        window->setGeometry(full.x() + full.width() - size.width() - 15, full.y() + full.height() - size.height() - 15,
                            size.width(), size.height());
        break;
    }
    }
}

} // namespace

HUDMaterial HUDMaterial::over(const QColor &backdrop)
{
    const HUDMaterial dark{QColor(0x26, 0x26, 0x26), QColor(0x0a, 0x0a, 0x0a), QColor(0xf5, 0xf5, 0xf5)};
    const HUDMaterial light{QColor(0xf4, 0xf4, 0xf4), QColor(0x9e, 0x9e, 0x9e), QColor(0x1a, 0x1a, 0x1a)};
    return contrastRatio(dark.fill, backdrop) >= contrastRatio(light.fill, backdrop) ? dark : light;
}

QColor HUDMaterial::meanColor(const QImage &backdrop)
{
    if (backdrop.isNull())
        return {};
    // Every few pixels are enough for the mean, and keep this cheap for a large message.
    const QImage rgb = backdrop.convertToFormat(QImage::Format_RGB32);
    const int step = std::max(1, std::min(rgb.width(), rgb.height()) / 16);
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = 0; y < rgb.height(); y += step) {
        for (int x = 0; x < rgb.width(); x += step) {
            const QRgb pixel = rgb.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++count;
        }
    }
    return QColor(int(r / count), int(g / count), int(b / count));
}

void HUD::show(QWidget *view, const HUDConfiguration &configuration)
{
    HUDState &s = state();
    stopFade();
    if (s.window && s.background) {
        for (QWidget *old : s.background->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
    } else {
        makeWindow(configuration);
    }

    view->setParent(s.background);
    s.background->layout()->addWidget(view);
    // Added to a window already on screen, the view would stay hidden and count for nothing in the layout.
    view->show();
    s.background->layout()->activate();
    s.window->layout()->activate();
    const QSize size = s.background->sizeHint();
    s.window->resize(size);
    if (!s.window->testAttribute(Qt::WA_TranslucentBackground))
        s.window->setMask(roundedRegion(size, s.background->cornerRadius()));
    place(s.window, size, configuration.position);
    if (!s.window->testAttribute(Qt::WA_TranslucentBackground)) {
        // What the message will cover, read before it is shown; without a picture of the screen, the desktop's
        // own window colour stands in for it.
        QColor backdrop;
        if (QScreen *screen = QGuiApplication::screenAt(s.window->geometry().center()))
            backdrop = HUDMaterial::meanColor(screen
                                                  ->grabWindow(0, s.window->x() - screen->geometry().x(),
                                                               s.window->y() - screen->geometry().y(), size.width(),
                                                               size.height())
                                                  .toImage());
        if (!backdrop.isValid())
            backdrop = QGuiApplication::palette().color(QPalette::Window);
        s.background->setMaterial(HUDMaterial::over(backdrop));
    }
    s.window->show();
    s.window->raise();

    if (configuration.hideAfterSeconds > 0) {
        s.hideWorkItem.cancel();
        s.hideWorkItem = WorkItem([] { HUD::hide(); });
        MainQueue::asyncAfter(configuration.hideAfterSeconds, s.hideWorkItem);
    }
}

void HUD::hide()
{
    HUDState &s = state();
    if (!s.window || !s.fadeCompletion.isEmpty())
        return;
    auto *animation = new QPropertyAnimation(s.window, "windowOpacity", s.window);
    animation->setDuration(int(fadeDuration * 1000));
    animation->setStartValue(s.window->windowOpacity());
    animation->setEndValue(0.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    s.fadeAnimation = animation;
    // The end of the fade runs on the dispatch clock, so it happens at a known time whatever the animation does.
    s.fadeCompletion = WorkItem([] {
        HUDState &s = state();
        s.fadeCompletion = WorkItem();
        delete s.window.data();
        s.window = nullptr;
        s.background = nullptr;
    });
    MainQueue::asyncAfter(fadeDuration, s.fadeCompletion);
}

QWidget *HUD::window()
{
    return state().window;
}

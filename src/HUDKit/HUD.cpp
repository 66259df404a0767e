#include "HUDKit/HUD.h"

#include "Platform/Dispatch.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Whether a compositing manager blends windows, so that the corners outside the rounded background can show
// what lies behind; without one they are cut away with a window shape instead.
bool compositorRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const char *name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

QRegion roundedRegion(const QSize &size, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// The translucent rounded background; dragging it moves the window.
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
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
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

private:
public:
    double cornerRadius() const { return m_cornerRadius; }

private:
    double m_cornerRadius;
    QPoint m_dragOffset;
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
    window->setAttribute(Qt::WA_TranslucentBackground, compositorRunning());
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

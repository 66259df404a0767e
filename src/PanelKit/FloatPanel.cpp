/*
 * Places, sizes and focuses a frameless panel that can take key presses without becoming the
 * active window. showRelativeTo turns a status item into an anchor, adjustOrigin fits the size,
 * moves the panel and stores the size by screen height, and orderFront or makeKeyAndOrderFront
 * shows it. On X11 a non-activating panel gets its keys by a keyboard grab, which a timer repeats
 * while it fails. Three flags carry this: m_wantsKey is the intention, m_hasKeyboard the grab,
 * m_isKey the state last signalled. The active-window watcher, the application's event filter and
 * activation changes drive them.
 */
#include "PanelKit/FloatPanel.h"

#include "Platform/X11Compositor.h"

#include "PanelKit/VisualEffectView.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/StatusItem.h"
#include "Platform/UserDefaults.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include <xcb/xcb.h>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("FloatPanel"));
    return log;
}

// Qt's own connection to the X server, so that grabs and properties concern the windows Qt made; null on
// other platforms (offscreen tests).
xcb_connection_t *qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer. The 0 lets the server create an atom that does not exist yet; a
// failed request gives XCB_ATOM_NONE. The caller of an xcb reply function owns the reply, hence
// the free, which accepts null.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Takes the first X screen; monitors joined into one desktop share its root window.
// XCB_WINDOW_NONE when the server lists no screen.
xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

quint32 readActiveWindow(xcb_connection_t *connection, xcb_atom_t activeAtom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, rootWindow(connection), activeAtom, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quint32 window = 0;
    // Checked before reading, because a missing property comes back as a reply without a value. 0
    // thus stands for no active window as well as for a failed request.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return window;
}

// A round trip, so the server has handled every request sent before it returns.
void syncWithServer(xcb_connection_t *connection)
{
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Dragging these strips along the panel's edges resizes it.
class ResizeHandle : public QWidget
{
public:
    ResizeHandle(Qt::Edges edges, QWidget *parent) : QWidget(parent), m_edges(edges)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical)
            setCursor((edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
                          ? Qt::SizeFDiagCursor
                          : Qt::SizeBDiagCursor);
        else
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

    // Edge strips leave the corners to the corner handles. In a panel of 300 by 200 the left strip
    // lies at (0, 4) and is 4 wide and 192 high; the bottom right corner lies at (296, 196) and is
    // 4 by 4. Must run again after each change of the panel's size.
    void place()
    {
        const QRect r = parentWidget()->rect();
        const int t = thickness;
        const int x = (m_edges & Qt::LeftEdge) ? 0 : (m_edges & Qt::RightEdge) ? r.width() - t : t;
        const int y = (m_edges & Qt::TopEdge) ? 0 : (m_edges & Qt::BottomEdge) ? r.height() - t : t;
        const int w = (m_edges & (Qt::LeftEdge | Qt::RightEdge)) ? t : r.width() - 2 * t;
        const int h = (m_edges & (Qt::TopEdge | Qt::BottomEdge)) ? t : r.height() - 2 * t;
        setGeometry(x, y, w, h);
    }

    static constexpr int thickness = 4;

protected:
    // The panel follows the pointer itself rather than through the window manager, which not every manager
    // offers for a window without decorations.
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted for every button, so that the press does not travel on to the panel, whose own
        // handler would start to move it.
        event->accept();
        if (event->button() != Qt::LeftButton)
            return;
        // Moves are worked out from these two start values and not from the previous move, so a
        // drag that was held at the minimum size picks up again exactly where the pointer is.
        m_pressPosition = event->globalPosition().toPoint();
        m_startGeometry = window()->geometry();
        m_resizing = true;
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        if (!m_resizing)
            return;
        QWidget *panel = window();
        const QPoint delta = event->globalPosition().toPoint() - m_pressPosition;
        // At least 9 by 9 pixels with a thickness of 4: this leaves one pixel for each edge strip
        // between two corners even if the panel sets no minimum.
        const QSize minimum = panel->minimumSize().expandedTo(QSize(2 * thickness + 1, 2 * thickness + 1));
        QRect r = m_startGeometry;
        // Only the dragged edge moves, the opposite one stays. QRect's right() is left plus width
        // minus 1, hence the corrections by one: with the right edge at 399 and a minimum width of
        // 200, the left edge stops at 399 - 200 + 1 = 200, and the columns 200 to 399 remain.
        if (m_edges & Qt::LeftEdge)
            r.setLeft(std::min(r.left() + delta.x(), r.right() - minimum.width() + 1));
        if (m_edges & Qt::RightEdge)
            r.setRight(std::max(r.right() + delta.x(), r.left() + minimum.width() - 1));
        if (m_edges & Qt::TopEdge)
            r.setTop(std::min(r.top() + delta.y(), r.bottom() - minimum.height() + 1));
        if (m_edges & Qt::BottomEdge)
            r.setBottom(std::max(r.bottom() + delta.y(), r.top() + minimum.height() - 1));
        panel->setGeometry(r);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        m_resizing = false;
    }

private:
    Qt::Edges m_edges;
    bool m_resizing = false;
    QPoint m_pressPosition;
    QRect m_startGeometry;
};
} // namespace

// Hears the desktop's active window change (the root window's _NET_ACTIVE_WINDOW), which tells a key panel that
// the user went to another window.
class FloatPanel::ActiveWindowWatcher : public QAbstractNativeEventFilter
{
public:
    ActiveWindowWatcher(FloatPanel *panel, xcb_connection_t *connection)
        : m_panel(panel), m_connection(connection), m_root(rootWindow(connection)),
          m_activeAtom(internAtom(connection, "_NET_ACTIVE_WINDOW"))
    {
        // Qt already listens to the root window's properties; asking again keeps that true whatever Qt does.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_root), nullptr);
        if (attributes) {
            // The new mask replaces this connection's whole mask for the root window, so the
            // present one is merged in; without it Qt would stop hearing its other root window
            // events.
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);
            free(attributes);
        }
        qApp->installNativeEventFilter(this);
    }
    ~ActiveWindowWatcher() override { qApp->removeNativeEventFilter(this); }

    quint32 activeWindow() const { return readActiveWindow(m_connection, m_activeAtom); }
    xcb_connection_t *connection() const { return m_connection; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks events that a client sent by SendEvent; without it both kinds
        // compare equal.
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_root && notify->atom == m_activeAtom && m_panel)
            m_panel->onActiveWindowChanged(activeWindow());
        // False leaves the event to Qt, which follows this property too.
        return false;
    }

private:
    QPointer<FloatPanel> m_panel;
    // Qt's connection, borrowed and not closed here.
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_activeAtom;
};

// A non-activating panel tells the window manager that it accepts no focus, which is why
// takeKeyboard has to grab the keyboard for it.
FloatPanel::FloatPanel(const QRect &contentRect, bool nonActivating, bool resizable, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          (nonActivating ? Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags())),
      m_defaults(&Platform::shared().standardDefaults()), m_nonActivating(nonActivating), m_resizable(resizable)
{
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setGeometry(contentRect);
    m_grabRetry.setSingleShot(true);
    m_grabRetry.setInterval(25);
    connect(&m_grabRetry, &QTimer::timeout, this, &FloatPanel::tryGrabKeyboard);
    if (xcb_connection_t *connection = qtConnection())
        m_activeWindowWatcher = std::make_unique<ActiveWindowWatcher>(this, connection);
    // Installed on the application and not on the panel, because clicks go to child widgets and a
    // menu's hide event goes to the menu.
    qApp->installEventFilter(this);
    setupPanel();
}

FloatPanel::~FloatPanel()
{
    qApp->removeEventFilter(this);
}

void FloatPanel::setupPanel()
{
    setWindowTitle(QString());
    // A see-through panel needs an alpha channel, which only a compositor turns into translucency; without one
    // the corners would show garbage, so the panel stays opaque.
    setAttribute(Qt::WA_TranslucentBackground, compositingManagerRunning());
    setAttribute(Qt::WA_ShowWithoutActivating, m_nonActivating);
    setMovableByWindowBackground(true);
    if (m_resizable) {
        const Qt::Edges edges[] = {Qt::LeftEdge,
                                   Qt::RightEdge,
                                   Qt::TopEdge,
                                   Qt::BottomEdge,
                                   Qt::TopEdge | Qt::LeftEdge,
                                   Qt::TopEdge | Qt::RightEdge,
                                   Qt::BottomEdge | Qt::LeftEdge,
                                   Qt::BottomEdge | Qt::RightEdge};
        // The handles get their places from resizeEvent, which Qt delivers at the latest when the
        // panel is first shown.
        for (Qt::Edges e : edges)
            m_resizeHandles.append(new ResizeHandle(e, this));
    }
}

bool FloatPanel::isTranslucent() const
{
    return testAttribute(Qt::WA_TranslucentBackground);
}

// The stored dictionary maps a screen height, cut to a whole number, to a size as text, such as
// "1055" to "{380, 600}". Screens of equal height therefore share one size. A missing entry, a
// value that is not text, text that does not parse and a size that is not positive all count as
// nothing saved.
std::optional<QSize> FloatPanel::savedSize(double forScreenHeight) const
{
    if (!m_defaults)
        return std::nullopt;
    const QString key = QString::number(qint64(std::trunc(forScreenHeight)));
    const std::optional<QVariantMap> sizes = m_defaults->dictionaryForKey(kFloatPanelSizeKey);
    if (!sizes || sizes->isEmpty())
        return std::nullopt;
    const QVariant value = sizes->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<QSize> size = sizeFromString(value.toString());
    if (!size || size->width() <= 0 || size->height() <= 0)
        return std::nullopt;
    logger().info("Default Window Size for %1 is %2x%3", forScreenHeight, double(size->width()),
                  double(size->height()));
    return size;
}

void FloatPanel::saveSize(double forScreenHeight)
{
    if (!m_defaults)
        return;
    const QString key = QString::number(qint64(std::trunc(forScreenHeight)));
    QVariantMap sizes;
    if (const std::optional<QVariantMap> stored = m_defaults->dictionaryForKey(kFloatPanelSizeKey)) {
        // setValue replaces the whole dictionary, so the sizes for other heights are carried over.
        // A single value that is not text makes all stored ones be dropped, and only the new entry
        // is written.
        const bool allTexts = std::all_of(stored->cbegin(), stored->cend(),
                                          [](const QVariant &v) { return v.typeId() == QMetaType::QString; });
        if (allTexts)
            sizes = *stored;
    }
    sizes.insert(key, stringFromSize(size()));
    m_defaults->setValue(kFloatPanelSizeKey, sizes);
    logger().info("Save Window Size for %1 is %2x%3", forScreenHeight, double(width()), double(height()));
}

void FloatPanel::removeSavedSizes()
{
    if (m_defaults)
        m_defaults->removeObject(kFloatPanelSizeKey);
}

void FloatPanel::resizeForScreenHeight(double forScreenHeight)
{
    const QSize target = fittedSize(size(), savedSize(forScreenHeight), int(std::trunc(forScreenHeight)));
    if (target == size())
        return;
    resize(target);
    logger().info("Resize window Size for %1 to new height %2", forScreenHeight, double(target.height()));
}

void FloatPanel::saveCurrentScreenSize()
{
    if (!isVisible())
        return;
    QScreen *panelScreen = screen();
    if (!panelScreen)
        return;
    // The same measure as the visible frame's height in adjustOrigin, so both write under the same
    // key.
    saveSize(panelScreen->availableGeometry().height());
}

void FloatPanel::addVisualEffectView()
{
    m_visualEffectView = new VisualEffectView(this);
    m_layout->addWidget(m_visualEffectView, 0, 0);
    raiseResizeHandles();
}

void FloatPanel::addContentView(QWidget *view)
{
    if (!view)
        return;
    // Every view goes into the one grid cell, where it fills the panel and lies above those added
    // before. The handles have to be raised again afterwards, or the new view would cover them and
    // receive their mouse presses.
    m_layout->addWidget(view, 0, 0);
    raiseResizeHandles();
}

void FloatPanel::setEffectContentView(QWidget *view)
{
    if (!m_visualEffectView)
        addVisualEffectView();
    if (!m_visualEffectView || !view)
        return;
    // The layout is made on the first call and reused later; a second view joins the first in the
    // same cell and does not replace it.
    auto *layout = qobject_cast<QGridLayout *>(m_visualEffectView->layout());
    if (!layout) {
        layout = new QGridLayout(m_visualEffectView);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view, 0, 0);
    raiseResizeHandles();
}

// Moves and resizes the panel but does not show it; that is left to orderFront and
// makeKeyAndOrderFront. Without a valid item geometry the panel hangs from the top right corner of
// the screen under the pointer, or else of the primary screen.
void FloatPanel::showRelativeTo(const StatusItem *statusItem)
{
    if (!statusItem)
        return;
    const std::optional<QRect> geometry = statusItem->geometry();
    std::pair<QPoint, QMargins> anchor;
    if (geometry && geometry->isValid()) {
        // A tray may lie where no monitor shows it (above the shorter of two monitors): the panel then opens on
        // the monitor nearest to the item.
        const QList<ScreenGeometry> screens = currentScreens();
        if (screens.isEmpty())
            return;
        anchor = statusItemAnchor(*geometry, nearestScreen(geometry->center(), screens).frame);
    } else {
        QScreen *pointerScreen = QGuiApplication::screenAt(QCursor::pos());
        if (!pointerScreen)
            pointerScreen = QGuiApplication::primaryScreen();
        if (!pointerScreen)
            return;
        anchor = fallbackStatusItemAnchor(pointerScreen->availableGeometry());
    }
    adjustOrigin(anchor.first, anchor.second);
}

void FloatPanel::adjustOrigin(const QPoint &on, const QMargins &edgeInsets)
{
    adjustOrigin(on, edgeInsets, currentScreens());
}

void FloatPanel::adjustOrigin(const QPoint &on, const QMargins &edgeInsets, const QList<ScreenGeometry> &screens)
{
    logger().info("Adjust origin on reference origin: %1x%2", double(on.x()), double(on.y()));
    const QRect visibleFrame = visibleFrameForPoint(on, screens);
    // The resize must come before the move, because placedTopLeft reckons with the final size.
    // Saving comes last and records the size really used, so a height that was cut to fit replaces
    // the larger one stored for this screen height.
    resizeForScreenHeight(visibleFrame.height());
    move(placedTopLeft(on, edgeInsets, size(), visibleFrame));
    saveSize(visibleFrame.height());
}

// The primary screen comes first, because visibleFrameForPoint and frameKeptOnScreen take the
// first entry as their fallback.
QList<FloatPanel::ScreenGeometry> FloatPanel::currentScreens()
{
    QList<ScreenGeometry> screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append({primary->geometry(), primary->availableGeometry()});
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}

QRect FloatPanel::visibleFrameForPoint(const QPoint &point, const QList<ScreenGeometry> &screens)
{
    if (screens.isEmpty())
        return QRect(0, 0, 1280, 800);
    const QRect mainFrame = screens.first().visibleFrame;
    // With several screens, a point on the main screen's reserved strip (a top bar, say) lies
    // outside its visible frame but inside its full frame, so the search by full frames below
    // still finds that screen.
    if (screens.size() < 2 || mainFrame.contains(point))
        return mainFrame;
    // A screen's frame holds its top row and not the row below its bottom, so a point on the top edge belongs
    // to that screen.
    return nearestScreen(point, screens).visibleFrame;
}

// The list must not be empty. The distance to a frame is 0 along an axis where the point lies
// within it: for a frame of 1920 by 1080 at the origin and the point (2000, 500), dx is 2000 -
// 1919 = 81 and dy is 0. Squares are compared in 64 bits, so large coordinates do not overflow,
// and at equal distance the earlier screen wins.
FloatPanel::ScreenGeometry FloatPanel::nearestScreen(const QPoint &point, const QList<ScreenGeometry> &screens)
{
    Q_ASSERT(!screens.isEmpty());
    auto distance = [point](const QRect &frame) {
        const qint64 dx = std::max({qint64(frame.left()) - point.x(), qint64(0), qint64(point.x()) - frame.right()});
        const qint64 dy = std::max({qint64(frame.top()) - point.y(), qint64(0), qint64(point.y()) - frame.bottom()});
        return dx * dx + dy * dy;
    };
    const ScreenGeometry *nearest = &screens.first();
    for (const ScreenGeometry &screen : screens) {
        if (screen.frame.contains(point))
            return screen;
        if (distance(screen.frame) < distance(nearest->frame))
            nearest = &screen;
    }
    return *nearest;
}

// Only the height is limited: a saved 400 by 900 on a visible height of 800 becomes 400 by 800. A
// width beyond the screen is kept, and placedTopLeft then aligns the panel's left edge.
QSize FloatPanel::fittedSize(const QSize &current, const std::optional<QSize> &saved, int visibleHeight)
{
    const QSize size = saved.value_or(current);
    return QSize(size.width(), std::min(visibleHeight, size.height()));
}

// Example: the point (1900, 30), insets of 1 at the top and 20 at the right, a size of 400 by 600
// and a visible frame of 1920 by 1050 at (0, 30). x starts at 1900 and is pulled back to 1920 -
// 400 - 20 = 1500; y is the smaller of 31 and 1080 - 600 = 480. The panel goes to (1500, 31).
QPoint FloatPanel::placedTopLeft(const QPoint &point, const QMargins &edgeInsets, const QSize &size,
                                 const QRect &visibleFrame)
{
    const int frameRight = visibleFrame.x() + visibleFrame.width();
    const int frameBottom = visibleFrame.y() + visibleFrame.height();
    int x = std::max(visibleFrame.x() + edgeInsets.left(), point.x() + edgeInsets.left());
    x = std::min(x, frameRight - size.width() - edgeInsets.right());
    int y = std::min(point.y() + edgeInsets.top(), frameBottom - edgeInsets.bottom() - size.height());
    // A panel that would start above or left of the visible frame (a point above the screen, a panel wider
    // than the frame) is kept inside it.
    x = std::max(x, visibleFrame.x());
    y = std::max(y, visibleFrame.y());
    return QPoint(x, y);
}

std::pair<QPoint, QMargins> FloatPanel::statusItemAnchor(const QRect &itemGeometry, const QRect &screenFrame)
{
    const QPoint below(itemGeometry.x(), itemGeometry.y() + itemGeometry.height());
    // An item whose lower edge lies at or above the screen's top (a tray outside the screen) hangs the panel
    // from the screen's top instead.
    const int top = below.y() > screenFrame.y() ? 1 : screenFrame.y() - below.y() + 1;
    return {below, QMargins(0, top, 20, 0)};
}

std::pair<QPoint, QMargins> FloatPanel::fallbackStatusItemAnchor(const QRect &visibleFrame)
{
    // The point lies at the frame's right end, so placedTopLeft pulls the panel back by its width
    // and the inset of 20: on a frame 1920 wide, a panel of 400 starts at x 1500.
    return {QPoint(visibleFrame.x() + visibleFrame.width(), visibleFrame.y()), QMargins(0, 0, 20, 0)};
}

// Picks the screen that shares the largest area with the frame, or the first one when none
// overlaps, and moves the frame into its visible part. A frame of 400 by 300 at (1800, -50), on a
// visible part of 1920 by 1050 at (0, 30), ends at (1520, 30).
QRect FloatPanel::frameKeptOnScreen(const QRect &frame, const QList<ScreenGeometry> &screens)
{
    QRect visible(0, 0, 1280, 800);
    if (!screens.isEmpty()) {
        visible = screens.first().visibleFrame;
        qint64 bestArea = 0;
        for (const ScreenGeometry &screen : screens) {
            const QRect overlap = screen.frame.intersected(frame);
            const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                visible = screen.visibleFrame;
            }
        }
    }
    // Cut to the visible size first: std::clamp needs a lower bound that is not above the upper
    // one, which a larger frame would break.
    const QSize size(std::min(frame.width(), visible.width()), std::min(frame.height(), visible.height()));
    const int x = std::clamp(frame.x(), visible.x(), visible.x() + visible.width() - size.width());
    const int y = std::clamp(frame.y(), visible.y(), visible.y() + visible.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QString FloatPanel::stringFromSize(const QSize &size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

// Also reads spaces, signs, fractions and exponents, and rounds to whole pixels: "{380.5, 6e2}"
// gives 381 by 600. Zero and negative numbers pass here and are turned away by savedSize.
std::optional<QSize> FloatPanel::sizeFromString(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*,\s*)"
                       R"(([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(int(std::lround(match.captured(1).toDouble())), int(std::lround(match.captured(2).toDouble())));
}

void FloatPanel::orderFront()
{
    if (!isVisible()) {
        // Written before every show, because window managers remove these properties when a window
        // is withdrawn.
        applyDesktopHints();
        show();
    }
    raise();
}

void FloatPanel::makeKeyAndOrderFront()
{
    // Shown while m_wantsKey is still false, so that showEvent does not grab at once: takeKeyboard
    // must first note which window was active. It also needs the panel visible, or tryGrabKeyboard
    // returns without trying.
    orderFront();
    m_wantsKey = true;
    takeKeyboard();
}

void FloatPanel::makeKeyWindow()
{
    if (!isVisible())
        return;
    m_wantsKey = true;
    takeKeyboard();
}

void FloatPanel::orderOut()
{
    // Cleared before the grab is released, so that the events this causes and a pending retry do
    // not take the keyboard again. The key signals follow from hideEvent.
    m_wantsKey = false;
    m_grabRetry.stop();
    if (m_hasKeyboard && windowHandle()) {
        windowHandle()->setKeyboardGrabEnabled(false);
        m_hasKeyboard = false;
    }
    hide();
    // Waits until the server has handled the release and the unmapping, so that a caller that
    // sends keys next does not find them still going to this panel.
    if (xcb_connection_t *connection = qtConnection())
        syncWithServer(connection);
}

// Gives up the keyboard but leaves the panel on screen; a later click into it makes it key again
// through eventFilter.
void FloatPanel::resignKeyWindow()
{
    m_wantsKey = false;
    m_grabRetry.stop();
    if (m_hasKeyboard && windowHandle()) {
        windowHandle()->setKeyboardGrabEnabled(false);
        m_hasKeyboard = false;
        if (xcb_connection_t *connection = qtConnection())
            syncWithServer(connection);
    }
    resignKey();
}

void FloatPanel::takeKeyboard()
{
    if (!m_nonActivating || !m_activeWindowWatcher) {
        // An activating panel, or a platform without X (tests): ordinary activation.
        activateWindow();
        return;
    }
    // While the grab is held, the window noted earlier stays the one that onActiveWindowChanged
    // compares with.
    if (!m_hasKeyboard)
        m_previousActiveWindow = m_activeWindowWatcher->activeWindow();
    m_grabAttempts = 0;
    tryGrabKeyboard();
}

void FloatPanel::tryGrabKeyboard()
{
    // Also ends a retry that fires after the panel was hidden or the wish to be key was dropped.
    if (!m_wantsKey || !isVisible() || !windowHandle())
        return;
    // Grabbing fails until the server has mapped the window, and while another client holds the keyboard.
    if (windowHandle()->setKeyboardGrabEnabled(true)) {
        m_hasKeyboard = true;
        return;
    }
    // takeKeyboard sets the count to 0, so the 40th failure in a row gives up: 39 waits of 25 ms,
    // a little under a second.
    if (++m_grabAttempts < 40)
        m_grabRetry.start();
    else
        logger().info("Could not take the keyboard");
}

// The flag is set before the signals, so a receiver sees the new state, and a repeated call emits
// nothing. resignKey mirrors this, which keeps the two kinds of signals alternating.
void FloatPanel::becomeKey()
{
    if (m_isKey)
        return;
    m_isKey = true;
    Q_EMIT windowDidBecomeMain();
    Q_EMIT windowDidBecomeKey();
}

void FloatPanel::resignKey()
{
    if (!m_isKey)
        return;
    m_isKey = false;
    Q_EMIT windowDidResignMain();
    Q_EMIT windowDidResignKey();
}

void FloatPanel::onActiveWindowChanged(quint32 activeWindow)
{
    // The panel itself never becomes the active window; another one becoming active means the user went there.
    if ((m_hasKeyboard || m_isKey) && activeWindow != m_previousActiveWindow)
        resignKeyWindow();
}

void FloatPanel::applyDesktopHints()
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the properties can be set before
    // the first show.
    const xcb_window_t window = xcb_window_t(winId());
    // On every desktop: the window manager reads the desktop hint when the window is mapped.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const xcb_atom_t netWmState = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t states[] = {
        internAtom(connection, "_NET_WM_STATE_STICKY"), internAtom(connection, "_NET_WM_STATE_ABOVE"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // The count of 4 must match the length of the states array.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32, 4, states);
}

void FloatPanel::raiseResizeHandles()
{
    for (QWidget *handle : std::as_const(m_resizeHandles))
        handle->raise();
}

void FloatPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cast relies on m_resizeHandles holding nothing but the ResizeHandle objects that
    // setupPanel puts there.
    for (QWidget *handle : std::as_const(m_resizeHandles))
        static_cast<ResizeHandle *>(handle)->place();
    Q_EMIT windowDidResize();
}

void FloatPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    raiseResizeHandles();
    // Concerns a panel that was hidden by other means than orderOut and kept its wish to be key.
    if (m_wantsKey && !m_hasKeyboard)
        tryGrabKeyboard();
}

void FloatPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No release is needed, as the X server ends a grab once its window is no longer viewable.
    // m_wantsKey stays set, unlike in orderOut, so showing the panel again brings the keyboard
    // back.
    m_hasKeyboard = false;
    resignKey();
}

void FloatPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        becomeKey();
        return;
    }
    // An open menu takes the activation for a while; the panel remains key meanwhile and emits no
    // signals.
    if (QApplication::activePopupWidget())
        return;
    if (m_wantsKey && isVisible() && m_nonActivating && m_activeWindowWatcher && windowHandle()) {
        // Still meant to be key: a menu of the panel held the keyboard and gave it back to the server. Leaving
        // for another window is told by the active-window watcher instead.
        m_hasKeyboard = windowHandle()->setKeyboardGrabEnabled(true);
        if (m_hasKeyboard)
            return;
        resignKeyWindow();
        return;
    }
    resignKey();
}

void FloatPanel::mousePressEvent(QMouseEvent *event)
{
    if (m_movableByWindowBackground && event->button() == Qt::LeftButton) {
        // Keeps the pointer's and the panel's position at the press. Pressed at (500, 300) with
        // the panel at (400, 200), a pointer now at (530, 310) puts the panel at (430, 210).
        m_dragStart = std::make_pair(event->globalPosition().toPoint(), pos());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FloatPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStart) {
        move(m_dragStart->second + event->globalPosition().toPoint() - m_dragStart->first);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStart.reset();
    QWidget::mouseReleaseEvent(event);
}

bool FloatPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Runs for the events of every object in the application's main thread, so the type is tested
    // first; isWidgetType makes the cast below valid.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A click into a visible panel that is not key (it stayed on screen while the user worked elsewhere)
        // makes it key again.
        auto *widget = static_cast<QWidget *>(watched);
        // Testing m_wantsKey as well keeps a click from starting over while a grab is still being
        // retried. The click itself goes on to its widget.
        if (widget->window() == this && isVisible() && !m_isKey && !m_wantsKey) {
            m_wantsKey = true;
            takeKeyboard();
        }
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // Closing one of the panel's menus releases the keyboard grab the menu held; take it back.
        auto *widget = static_cast<QWidget *>(watched);
        // Put off to the next turn of the event loop, because the menu is still closing here and
        // its release of the keyboard would undo a grab made now. With the panel as context, the
        // call is dropped if the panel is destroyed first.
        if (widget->windowType() == Qt::Popup && m_wantsKey && isVisible() && m_activeWindowWatcher)
            QTimer::singleShot(0, this, [this] {
                // Checked again, since choosing a menu entry may have hidden the panel in the
                // meantime. m_hasKeyboard is reset because the menu's grab displaced the panel's
                // own.
                if (m_wantsKey && isVisible()) {
                    m_hasKeyboard = false;
                    m_grabAttempts = 0;
                    tryGrabKeyboard();
                }
            });
    }
    return QWidget::eventFilter(watched, event);
}

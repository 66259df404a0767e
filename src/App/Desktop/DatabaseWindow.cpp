/*
 * Hosts one content view in a top-level window whose place and size outlast it. The constructor
 * takes the saved frame from the standard defaults or centres the default size on the primary
 * screen, and closeEvent writes the frame back. find() recognises the window by the object name
 * the constructor sets, so both must go on using autosaveName.
 */
#include "App/Desktop/DatabaseWindow.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QString frameKey()
{
    return QString::fromLatin1(DatabaseWindow::autosaveName) + QStringLiteral("-frame");
}
} // namespace

DatabaseWindow::DatabaseWindow(PasteList *list, QWidget *parent) : QWidget(parent, Qt::Window), m_pasteList(list)
{
    setObjectName(QString::fromLatin1(autosaveName));
    // Closed means gone: the next request makes a new window, for the list it asks for.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes before restoreFrame, which leaves size and position untouched when it returns false.
    resize(defaultContentSize);
    if (!restoreFrame()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), defaultContentSize);
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

DatabaseWindow::~DatabaseWindow() = default;

DatabaseWindow *DatabaseWindow::find()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<DatabaseWindow *>(widget);
            window && window->objectName() == QLatin1String(autosaveName))
            return window;
    return nullptr;
}

void DatabaseWindow::setContentView(QWidget *view)
{
    if (m_contentView) {
        layout()->removeWidget(m_contentView);
        // Deletion waits for the event loop, so the former view may itself be the one whose signal
        // led here.
        m_contentView->deleteLater();
    }
    m_contentView = view;
    if (view)
        layout()->addWidget(view);
}

void DatabaseWindow::closeEvent(QCloseEvent *event)
{
    // Saved while the window still exists; WA_DeleteOnClose destroys it once the close is
    // accepted.
    saveFrame();
    QWidget::closeEvent(event);
}

void DatabaseWindow::saveFrame() const
{
    // The frame's top-left corner and the content size: what move() and resize() take back.
    Platform::shared().standardDefaults().setValue(frameKey(),
                                                   stringFromRect(QRectF(QRect(frameGeometry().topLeft(), size()))));
}

bool DatabaseWindow::restoreFrame()
{
    const std::optional<QString> text = Platform::shared().standardDefaults().stringForKey(frameKey());
    if (!text)
        return false;
    const QRect frame = rectFromString(*text).toRect();
    if (frame.isEmpty())
        return false;
    // A frame from a monitor that is gone would put the window out of reach.
    bool onScreen = false;
    // Any overlap will do: on a screen 1920 pixels wide starting at 0, a frame at x = 1900 still
    // counts, with 20 pixels showing.
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(frame);
    if (!onScreen)
        return false;
    resize(frame.size());
    move(frame.topLeft());
    return true;
}

#include "App/Panel/MainWindowController.h"

#include "App/Core/Settings.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QUndoStack>
#include <QWindow>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("MainWindow"));
    return log;
}

// The decorations of the last detached window, the best guess for the next one before it is shown.
QMargins lastFrameMargins;
} // namespace

MainWindowController::MainWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window), m_undoManager(new QUndoStack(this))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString());
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    logger().debug("MainWindowController did load");
}

MainWindowController::~MainWindowController()
{
    logger().debug("MainWindowController deinit");
}

void MainWindowController::setContentViewController(QWidget *content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        static_cast<QGridLayout *>(layout())->addWidget(content, 0, 0);
}

void MainWindowController::setFrame(const QRect &frame)
{
    const bool shown = isVisible() && windowHandle();
    const QMargins margins = shown ? windowHandle()->frameMargins() : lastFrameMargins;
    m_pendingFrame.reset();
    resize(frame.marginsRemoved(margins).size());
    // A top-level window's position is that of its frame.
    move(frame.topLeft());
    // Before the window is shown its decorations are a guess; the frame is applied again once they are known.
    if (!shown)
        m_pendingFrame = frame;
}

QRect MainWindowController::frame() const
{
    return frameGeometry();
}

bool MainWindowController::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        MainQueue::async(this, [this] { applyPendingFrame(); });
        break;
    case QEvent::Move:
    case QEvent::Resize:
        applyPendingFrame();
        break;
    default:
        break;
    }
    return result;
}

void MainWindowController::applyPendingFrame()
{
    // Once shown, the decorations are known: a frame set before that is applied again with the real ones.
    if (!m_pendingFrame || !isVisible() || !windowHandle())
        return;
    const QMargins margins = windowHandle()->frameMargins();
    if (margins.isNull())
        return;
    const QRect frame = *m_pendingFrame;
    m_pendingFrame.reset();
    lastFrameMargins = margins;
    if (frameGeometry() != frame) {
        resize(frame.marginsRemoved(margins).size());
        move(frame.topLeft());
    }
}

void MainWindowController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        windowWillCloseHandler();
}

void MainWindowController::windowWillCloseHandler()
{
    logger().debug("MainWindowController will close");
    if (QWindow *handle = windowHandle())
        lastFrameMargins = handle->frameMargins();
    setRect(QRectF(frame()), SettingsKey::detachedWindowRect);
    Q_EMIT windowWillClose();
}

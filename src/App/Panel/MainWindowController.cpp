#include "App/Panel/MainWindowController.h"

#include "App/Core/Settings.h"
#include "Platform/Logger.h"

#include <QCloseEvent>
#include <QGridLayout>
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

MainWindowController::MainWindowController(QWidget *parent) : QWidget(parent, Qt::Window)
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
    QMargins margins = lastFrameMargins;
    if (QWindow *handle = windowHandle(); handle && isVisible())
        margins = handle->frameMargins();
    const QRect client = frame.marginsRemoved(margins);
    resize(client.size());
    // A top-level window's position is that of its frame.
    move(frame.topLeft());
    if (!isVisible())
        m_pendingFrame = frame;
}

QRect MainWindowController::frame() const
{
    return frameGeometry();
}

bool MainWindowController::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // Once shown, the decorations are known: a frame set before that is applied again with the real ones.
    if (m_pendingFrame && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        if (!margins.isNull()) {
            const QRect frame = *m_pendingFrame;
            m_pendingFrame.reset();
            lastFrameMargins = margins;
            if (frameGeometry() != frame) {
                resize(frame.marginsRemoved(margins).size());
                move(frame.topLeft());
            }
        }
    }
    return result;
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

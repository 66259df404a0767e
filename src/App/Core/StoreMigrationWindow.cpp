#include "App/Core/StoreMigrationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int progressSteps = 1000;
}

StoreMigrationWindow::StoreMigrationWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(QApplication::applicationDisplayName());
    setAttribute(Qt::WA_DeleteOnClose, false);

    //% "Updating Your Clipboard History"
    auto *heading = new QLabel(qtTrId("tavrelin.store-migration-heading"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    m_text = new QLabel(
        //% "This version of Tavrelin keeps its history in a new form. Your items are being brought over; with a "
        //% "large history this takes a few minutes. Copies are recorded again as soon as it is done."
        qtTrId("tavrelin.store-migration-text"), this);
    m_text->setWordWrap(true);
    m_bar = new QProgressBar(this);
    // Busy until the migration tells a share: its first statements (dropping an old index) tell none.
    m_bar->setRange(0, 0);
    //% "Quit"
    m_quit = new QPushButton(qtTrId("tavrelin.store-migration-quit"), this);
    m_quit->setToolTip(
        //% "Stops the update without losing anything; it continues at the next start."
        qtTrId("tavrelin.store-migration-quit-tooltip"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_quit, QDialogButtonBox::RejectRole);
    connect(m_quit, &QPushButton::clicked, this, &StoreMigrationWindow::requestStop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
    setFixedWidth(440);
}

void StoreMigrationWindow::setProgress(double done)
{
    const int value = int(std::clamp(done, 0.0, 1.0) * progressSteps);
    if (value == 0 && m_bar->maximum() == 0)
        return;
    m_bar->setRange(0, progressSteps);
    m_bar->setValue(value);
}

void StoreMigrationWindow::closeEvent(QCloseEvent *event)
{
    // The window goes when the migration has ended; closing it earlier means quitting.
    event->ignore();
    requestStop();
}

void StoreMigrationWindow::requestStop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_quit->setEnabled(false);
    m_text->setText(
        //% "Stopping the update. Nothing is lost; it continues the next time Tavrelin starts."
        qtTrId("tavrelin.store-migration-stopping"));
    Q_EMIT stopRequested();
}

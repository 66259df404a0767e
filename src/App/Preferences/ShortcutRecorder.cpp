/*
 * Turns key presses into a stored shortcut. beginRecording asks the delegate, takes focus and
 * grabs the keyboard; keyPressEvent then filters each key until one is recorded, removed, refused
 * or cancelled, and these ways out meet in endRecording, which releases the grab and tells the
 * delegate. m_value has to be final before endRecording runs, because the delegate can read it
 * from there. updateView brings the label, the clear button and the frame in line with m_value and
 * m_recording.
 */
#include "App/Preferences/ShortcutRecorder.h"

#include "Platform/KeyMonitor.h"
#include "Platform/KeyTable.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

namespace {
// A chord made of modifiers only is still being typed: the recorder waits for its key.
bool isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("shortcutText"));
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label, 1);
    m_clearButton = new QToolButton(this);
    m_clearButton->setObjectName(QStringLiteral("clearShortcutButton"));
    m_clearButton->setAutoRaise(true);
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    //% "Remove Shortcut"
    m_clearButton->setToolTip(qtTrId("shortcuts.remove-shortcut"));
    m_clearButton->setAccessibleName(m_clearButton->toolTip());
    layout->addWidget(m_clearButton);
    connect(m_clearButton, &QToolButton::clicked, this, [this] {
        // The clear button removes the shortcut as a recording that took no chord would.
        if (!m_recording && !beginRecording())
            return;
        // Needs a recording in progress: endRecording returns at once without one, and the
        // delegate would not hear that the value is gone.
        clear();
    });
    updateView();
}

// Gives the grab back directly instead of through endRecording, so the delegate is not called from
// a recorder being destroyed.
ShortcutRecorder::~ShortcutRecorder()
{
    if (m_recording)
        releaseKeyboard();
}

// Does not notify the delegate, so loading a stored value is not taken for a recording.
void ShortcutRecorder::setObjectValue(const std::optional<Shortcut> &value)
{
    m_value = value;
    updateView();
}

QString ShortcutRecorder::displayText() const
{
    if (m_recording)
        //% "Type Shortcut"
        return qtTrId("shortcuts.type-shortcut");
    if (!m_value)
        //% "Record Shortcut"
        return qtTrId("shortcuts.record-shortcut");
    const QString keys = m_value->keySequence().toString(QKeySequence::NativeText);
    // A key without a printable name is shown by its code, so code 200 reads "#200".
    return keys.isEmpty() ? QStringLiteral("#%1").arg(m_value->keyCode) : keys;
}

QSize ShortcutRecorder::sizeHint() const
{
    return QSize(180, 28);
}

// Returns true when a recording is running, also one begun earlier; after the delegate's refusal
// nothing has changed.
bool ShortcutRecorder::beginRecording()
{
    if (m_recording)
        return true;
    if (delegate && !delegate->recorderShouldBeginRecording(this))
        return false;
    m_recording = true;
    setFocus(Qt::MouseFocusReason);
    // Held for the recording: chords other programs grab, and our own hot keys, come here instead.
    grabKeyboard();
    updateView();
    return true;
}

void ShortcutRecorder::endRecording()
{
    if (!m_recording)
        return;
    // Cleared before the delegate is called, so it sees a finished recording and a nested call
    // stops at the check above.
    m_recording = false;
    releaseKeyboard();
    updateView();
    if (delegate)
        delegate->recorderDidEndRecording(this);
}

void ShortcutRecorder::clear()
{
    m_value.reset();
    endRecording();
}

void ShortcutRecorder::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_recording)
        endRecording();
    else
        beginRecording();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            beginRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (isModifierKey(event->key()))
        return;
    const std::optional<KeyEvent> key = KeyEvent::fromQKeyEvent(*event);
    // Stays 0 when the key could not be translated, so a bare Escape, Backspace or Delete still
    // works below. With a modifier held, as in Ctrl+Backspace, the chord goes on to be recorded
    // like others.
    const quint64 modifiers = key ? key->modifierFlags & ModifierFlags::shortcutMask : 0;
    if (modifiers == 0) {
        switch (event->key()) {
        case Qt::Key_Escape:
            endRecording();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            clear();
            return;
        default:
            break;
        }
    }
    // A key without a usable code is swallowed and the recording goes on.
    if (!key || key->keyCode < 0)
        return;
    const Shortcut shortcut = Shortcut::make(key->keyCode, modifiers);
    // Without Ctrl, Alt or Super a chord would take a key that types; only keys the delegate allows go alone.
    const bool anyModifiers = delegate && delegate->recorderAllowsAnyModifierFlags(this, key->keyCode);
    if (!anyModifiers && !(modifiers & (ModifierFlags::command | ModifierFlags::option | ModifierFlags::control)))
        return;
    // The old value is still in m_value here, so ending now keeps it.
    if (delegate && !delegate->recorderCanRecordShortcut(this, shortcut)) {
        endRecording();
        return;
    }
    m_value = shortcut;
    endRecording();
}

// A popup opening over the control is let through and leaves the recording running.
void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Clicking elsewhere, or another window coming to the front, ends a recording.
    if (m_recording && event->reason() != Qt::PopupFocusReason)
        endRecording();
}

void ShortcutRecorder::updateView()
{
    m_label->setText(displayText());
    m_clearButton->setVisible(m_value.has_value() && !m_recording);
    setAccessibleName(displayText());
    update();
}

void ShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = 1;
    option.state |= QStyle::State_Sunken;
    // Draws the frame as focused for as long as the recording lasts, whatever initFrom found.
    if (m_recording)
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

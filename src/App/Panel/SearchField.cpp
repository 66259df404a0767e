#include "App/Panel/SearchField.h"

#include <QFocusEvent>

SearchField::SearchField(QWidget *parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
}

void SearchField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The window coming back to the front, or a menu closing, returns the keyboard to a field that never lost
    // it: editing goes on and nothing is reported.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (m_delegate)
        m_delegate->searchFieldDidGainFocus();
    if (initialText && !initialText->isEmpty()) {
        // The typed start replaces what the field held. Replacing the text resets the field's undo history, so
        // one undo of the typed start empties the field.
        setText(QString());
        insert(*initialText);
    }
}

void SearchField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    initialText.reset();
    if (m_delegate)
        m_delegate->searchFieldDidLoseFocus();
}

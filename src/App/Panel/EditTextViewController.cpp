/*
 * Fills the widget with a frameless text view; the layout has no margins, so the document margin
 * alone keeps the text off the edges.
 */
#include "App/Panel/EditTextViewController.h"

#include <QTextEdit>
#include <QVBoxLayout>

EditTextViewController::EditTextViewController(QWidget *parent) : QWidget(parent), m_textView(new QTextEdit(this))
{
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->document()->setDocumentMargin(10);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
}

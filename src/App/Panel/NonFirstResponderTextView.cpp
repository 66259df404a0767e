/*
 * Sets up a text browser that takes no focus, opens no links and loads no resources, and lets
 * whatever lies behind it show through until a background colour is set.
 */
#include "App/Panel/NonFirstResponderTextView.h"

NonFirstResponderTextView::NonFirstResponderTextView(QWidget *parent) : QTextBrowser(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Comes after setReadOnly, which sets these flags too; with mouse selection alone, links do
    // not react to clicks.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(textContainerInset);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
}

void NonFirstResponderTextView::setBackgroundColor(const QColor &color)
{
    if (!color.isValid()) {
        setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
        return;
    }
    // Replaces the whole style sheet. HexArgb keeps the colour's alpha, which the plain name would
    // drop.
    setStyleSheet(QStringLiteral("QTextBrowser { background: %1; }").arg(color.name(QColor::HexArgb)));
}

QVariant NonFirstResponderTextView::loadResource(int, const QUrl &)
{
    // Shown text is outside input: nothing it points at is read, not a file, not a resource, not the network.
    return QVariant();
}

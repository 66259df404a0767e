#include "App/Panel/NonFirstResponderPDFView.h"

#include <QPdfDocument>

NonFirstResponderPDFView::NonFirstResponderPDFView(QWidget *parent) : QPdfView(parent), m_document(new QPdfDocument)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitToWidth);
    setDocument(m_document);
}

NonFirstResponderPDFView::~NonFirstResponderPDFView()
{
    // A document closing tells its view; the view must still be whole then.
    setDocument(nullptr);
    delete m_document;
}

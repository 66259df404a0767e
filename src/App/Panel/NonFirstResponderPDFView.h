#pragma once
// The PDF preview: every page, fitted to the width, in a view that never takes the keyboard.
#include <QPdfView>

class QPdfDocument;

class NonFirstResponderPDFView : public QPdfView
{
    Q_OBJECT
public:
    explicit NonFirstResponderPDFView(QWidget *parent = nullptr);
    ~NonFirstResponderPDFView() override;

    QPdfDocument *document() const { return m_document; }

private:
    QPdfDocument *m_document;
};

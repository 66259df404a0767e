#pragma once
// The text editor's content: the text view, inset 10 points from the window's edges.
#include <QWidget>

class QTextEdit;

class EditTextViewController : public QWidget
{
    Q_OBJECT
public:
    explicit EditTextViewController(QWidget *parent = nullptr);
    QTextEdit *textView() const { return m_textView; }

private:
    QTextEdit *m_textView;
};

#pragma once
// The text editor's format bar in rich mode: font family, size, bold, italic, underline and text colour of the
// selection (or of what is typed next), showing the format at the caret.
#include <QToolBar>

class QFontComboBox;
class QSpinBox;
class QTextCharFormat;
class QTextEdit;
class QToolButton;

class EditTextFormatBar : public QToolBar
{
    Q_OBJECT
public:
    explicit EditTextFormatBar(QTextEdit *textView, QWidget *parent = nullptr);

    QFontComboBox *fontBox() const { return m_fontBox; }
    QSpinBox *sizeBox() const { return m_sizeBox; }
    QAction *boldAction() const { return m_bold; }
    QAction *italicAction() const { return m_italic; }
    QAction *underlineAction() const { return m_underline; }
    QAction *colorAction() const { return m_color; }

    // Applies a colour as the colour button would after the user picked it.
    void applyColor(const QColor &color);

private:
    void merge(const QTextCharFormat &format);
    void showFormat(const QTextCharFormat &format);

    QTextEdit *m_textView;
    QFontComboBox *m_fontBox = nullptr;
    QSpinBox *m_sizeBox = nullptr;
    QAction *m_bold = nullptr;
    QAction *m_italic = nullptr;
    QAction *m_underline = nullptr;
    QAction *m_color = nullptr;
    bool m_showing = false;
};

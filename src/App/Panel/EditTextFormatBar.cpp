/*
 * A tool bar that edits the character format of a text view and mirrors the format at its caret.
 * User input goes one way: each control builds a format holding one property and passes it to
 * merge(), which applies it to the text view. The other way, currentCharFormatChanged brings the
 * caret's format to showFormat(), which sets the controls. The m_showing flag and the signal
 * blockers keep the second path from setting off the first.
 */
#include "App/Panel/EditTextFormatBar.h"

#include <QColorDialog>
#include <QFontComboBox>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextEdit>

namespace {
// Draws a filled square with a grey edge, so that white or very dark colours still stand out from
// the bar. An invalid colour is shown as white.
QIcon colorSwatch(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(color.isValid() ? color : QColor(Qt::white));
    // With a pen one pixel wide the outline covers pixels 1 to 14 of the 16, which leaves a clear
    // margin of one pixel on all sides.
    painter.drawRect(1, 1, 13, 13);
    return QIcon(pixmap);
}
} // namespace

// The text view must not be null: its signal is connected and its format read here. The controls
// have to exist before showFormat() runs at the end.
EditTextFormatBar::EditTextFormatBar(QTextEdit *textView, QWidget *parent) : QToolBar(parent), m_textView(textView)
{
    setObjectName(QStringLiteral("formatBar"));
    setMovable(false);
    setFloatable(false);

    m_fontBox = new QFontComboBox(this);
    m_fontBox->setObjectName(QStringLiteral("fontFamily"));
    m_fontBox->setMaximumWidth(180);
    addWidget(m_fontBox);
    // The format holds the family only, so merging it leaves size, weight and colour of the
    // selected text as they are.
    connect(m_fontBox, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        QTextCharFormat format;
        format.setFontFamilies({font.family()});
        merge(format);
    });

    m_sizeBox = new QSpinBox(this);
    m_sizeBox->setObjectName(QStringLiteral("fontSize"));
    // Moves the box from its initial 0 up to 4. The signal is connected after this, so the change
    // does not reach the text.
    m_sizeBox->setRange(4, 288);
    m_sizeBox->setSuffix(QStringLiteral(" pt"));
    addWidget(m_sizeBox);
    connect(m_sizeBox, &QSpinBox::valueChanged, this, [this](int size) {
        QTextCharFormat format;
        format.setFontPointSize(size);
        merge(format);
    });

    addSeparator();
    //% "Bold"
    m_bold = addAction(qtTrId("edit-text.bold"));
    m_bold->setObjectName(QStringLiteral("bold"));
    //% "Italic"
    m_italic = addAction(qtTrId("edit-text.italic"));
    m_italic->setObjectName(QStringLiteral("italic"));
    //% "Underline"
    m_underline = addAction(qtTrId("edit-text.underline"));
    m_underline->setObjectName(QStringLiteral("underline"));
    for (QAction *action : {m_bold, m_italic, m_underline})
        action->setCheckable(true);
    // Each label starts from the bar's own font and changes one trait, so the buttons show what
    // they do.
    QFont boldFont = font();
    boldFont.setBold(true);
    m_bold->setFont(boldFont);
    QFont italicFont = font();
    italicFont.setItalic(true);
    m_italic->setFont(italicFont);
    QFont underlineFont = font();
    underlineFont.setUnderline(true);
    m_underline->setFont(underlineFont);
    m_bold->setShortcut(QKeySequence::Bold);
    m_italic->setShortcut(QKeySequence::Italic);
    m_underline->setShortcut(QKeySequence::Underline);
    // The focus is normally in the text view, not in the bar, so the shortcuts have to work across
    // the whole window.
    for (QAction *action : {m_bold, m_italic, m_underline})
        action->setShortcutContext(Qt::WindowShortcut);
    // triggered() comes from a click or shortcut but not from setChecked(), so showFormat() can
    // set the buttons without changing the text. toggled() would fire in both cases.
    connect(m_bold, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(format);
    });
    connect(m_italic, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        merge(format);
    });
    connect(m_underline, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        merge(format);
    });

    addSeparator();
    //% "Text Colour"
    m_color = addAction(colorSwatch(Qt::white), qtTrId("edit-text.text-colour"));
    m_color->setObjectName(QStringLiteral("textColour"));
    connect(m_color, &QAction::triggered, this, [this] {
        // Opens with the caret's colour and blocks until the dialog closes. Cancelling gives an
        // invalid colour, and the text keeps its own.
        const QColor chosen = QColorDialog::getColor(m_textView->textColor(), this, m_color->text());
        if (chosen.isValid())
            applyColor(chosen);
    });

    connect(m_textView, &QTextEdit::currentCharFormatChanged, this, &EditTextFormatBar::showFormat);
    // The signal reports later changes only, so the starting format is shown by hand.
    showFormat(m_textView->currentCharFormat());
}

void EditTextFormatBar::applyColor(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    merge(format);
    // The swatch is set directly, so the button shows the new colour without waiting for a signal
    // from the text view.
    m_color->setIcon(colorSwatch(color));
}

// Applies only the properties set in the format, to the selection or to what is typed next. It
// does nothing while showFormat() is filling the controls.
void EditTextFormatBar::merge(const QTextCharFormat &format)
{
    if (m_showing)
        return;
    m_textView->mergeCurrentCharFormat(format);
    m_textView->setFocus();
}

void EditTextFormatBar::showFormat(const QTextCharFormat &format)
{
    // Showing the caret's format must not write it back into the text.
    m_showing = true;
    const QFont font = format.font();
    {
        // Setting the family would otherwise emit currentFontChanged and write the caret's family
        // over a whole mixed selection.
        const QSignalBlocker blockFont(m_fontBox);
        m_fontBox->setCurrentFont(font);
    }
    {
        const QSignalBlocker blockSize(m_sizeBox);
        // A font sized in pixels reports -1 points, so the text view's own size stands in. The box
        // holds whole numbers: 10.5 shows as 11, while the text keeps 10.5.
        m_sizeBox->setValue(qRound(font.pointSizeF() > 0 ? font.pointSizeF() : m_textView->font().pointSizeF()));
    }
    m_bold->setChecked(font.bold());
    m_italic->setChecked(font.italic());
    m_underline->setChecked(font.underline());
    // Text without a colour of its own is drawn in the palette's text colour, so the swatch shows
    // that one.
    m_color->setIcon(colorSwatch(format.hasProperty(QTextFormat::ForegroundBrush)
                                     ? format.foreground().color()
                                     : m_textView->palette().text().color()));
    m_showing = false;
}

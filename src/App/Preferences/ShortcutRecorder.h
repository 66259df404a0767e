#pragma once
// A control that records one keyboard shortcut: a click starts recording and the next chord is taken; Escape
// cancels; Backspace or Delete alone, or the clear button, removes the shortcut. While it records it holds the
// keyboard, so a chord another program grabs still reaches it. Its delegate decides what may be recorded.
#include "App/Core/Shortcut.h"

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class ShortcutRecorder;

class ShortcutRecorderDelegate
{
public:
    virtual ~ShortcutRecorderDelegate() = default;
    virtual bool recorderShouldBeginRecording(ShortcutRecorder *recorder) = 0;
    // A chord the recorder's own rules let through; false keeps the value as it was.
    virtual bool recorderCanRecordShortcut(ShortcutRecorder *recorder, const Shortcut &shortcut) = 0;
    // Whether the key may be recorded with any modifiers, none included.
    virtual bool recorderAllowsAnyModifierFlags(ShortcutRecorder *recorder, int keyCode) = 0;
    // After every recording, whether it took a chord, removed the shortcut or was cancelled.
    virtual void recorderDidEndRecording(ShortcutRecorder *recorder) = 0;
};

class ShortcutRecorder : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutRecorderDelegate *delegate = nullptr;
    int tag = 0;

    std::optional<Shortcut> objectValue() const { return m_value; }
    void setObjectValue(const std::optional<Shortcut> &value);
    bool isRecording() const { return m_recording; }

    // The text the control shows: the shortcut as this system names its keys, or what to do.
    QString displayText() const;
    QToolButton *clearButton() const { return m_clearButton; }

    bool beginRecording();
    void cancelRecording() { endRecording(); }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void endRecording();
    void clear();
    void updateView();

    std::optional<Shortcut> m_value;
    bool m_recording = false;
    QLabel *m_label = nullptr;
    QToolButton *m_clearButton = nullptr;
};

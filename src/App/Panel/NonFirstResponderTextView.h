#pragma once
// A read-only, selectable text view that never takes the keyboard, so the item list keeps it while a preview
// shows text beside it. Links inside are shown, never followed.
#include <QTextBrowser>

class NonFirstResponderTextView : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr int textContainerInset = 20;

    explicit NonFirstResponderTextView(QWidget *parent = nullptr);

    // The background behind the text; none gives the window's.
    void setBackgroundColor(const QColor &color);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

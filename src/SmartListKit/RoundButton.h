#pragma once
// The small round add and remove buttons of a condition row, drawn here so they look alike on every desktop.

#include <QAbstractButton>
#include <functional>

class RoundButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class ButtonType
    {
        add,
        remove,
    };

    RoundButton(ButtonType buttonType, std::function<void()> action, QWidget *parent = nullptr);

    ButtonType buttonType() const { return m_buttonType; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ButtonType m_buttonType;
    std::function<void()> m_action;
};

#pragma once
// The search box at the top of the panel. It tells its delegate when the user enters and leaves it, and can
// start with a first character that was typed while the item list had the keyboard.
#include <QLineEdit>
#include <optional>

// What the search field tells its delegate (the panel shell).
class SearchFieldDelegate
{
public:
    virtual ~SearchFieldDelegate() = default;
    virtual void searchFieldDidGainFocus() = 0;
    virtual void searchFieldDidLoseFocus() = 0;
};

class SearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit SearchField(QWidget *parent = nullptr);

    void setDelegate(SearchFieldDelegate *delegate) { m_delegate = delegate; }
    SearchFieldDelegate *delegate() const { return m_delegate; }

    // Typed into the field, as if by the user, when it next takes the keyboard; cleared when editing ends.
    std::optional<QString> initialText;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SearchFieldDelegate *m_delegate = nullptr;
};

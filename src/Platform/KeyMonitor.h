#pragma once
// The application's local key monitor: sees key presses and modifier changes in the application's own windows
// before they are delivered, and may swallow them.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

// A key event in its stored form: virtual key code and modifier mask.
struct KeyEvent
{
    enum class Type
    {
        keyDown = 10,
        flagsChanged = 12,
    };
    Type type = Type::keyDown;
    int keyCode = -1; // -1 for a key the key table does not know
    quint64 modifierFlags = 0;
    QString characters;
    QString charactersIgnoringModifiers;
    bool isARepeat = false;

    // The key event for a Qt key press or release; none for a release of a key that is no modifier.
    static std::optional<KeyEvent> fromQKeyEvent(const QKeyEvent &event);
};

class KeyMonitor : public QObject
{
    Q_OBJECT
public:
    // Answers true to swallow the event.
    using Handler = std::function<bool(const KeyEvent &event)>;

    explicit KeyMonitor(QObject *parent = nullptr);
    ~KeyMonitor() override;

    void start(Handler handler);
    void stop();
    bool isRunning() const { return bool(m_handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
};

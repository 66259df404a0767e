#pragma once
// Actions that other programs (scripts, launchers, desktop-entry actions) ask the running program to perform:
// the base types of an action request and of its answer. Concrete actions derive from both.
#include <QString>
#include <QUuid>

#include <optional>

class INIntent
{
public:
    virtual ~INIntent() = default;
    // A fresh identifier for every request, for the log.
    QString identifier() const { return m_identifier; }

private:
    QString m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// The answer to one request: its code (the raw value of the action's response code type) and the activity
// to continue with, if any.
class INIntentResponse
{
public:
    INIntentResponse() = default;
    INIntentResponse(qint64 code, std::optional<QString> userActivity)
        : m_code(code), m_userActivity(std::move(userActivity))
    {}
    virtual ~INIntentResponse() = default;

    qint64 code() const { return m_code; }
    void setCode(qint64 code) { m_code = code; }
    const std::optional<QString> &userActivity() const { return m_userActivity; }
    void setUserActivity(std::optional<QString> activity) { m_userActivity = std::move(activity); }

private:
    qint64 m_code = 0;
    std::optional<QString> m_userActivity;
};

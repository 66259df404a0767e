#pragma once
// The first-launch welcome window: a title, four feature rows and a Continue button that posts
// "WelcomePageFinishedNotification".
#include <QWidget>

class WelcomeWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *finishedNotification = "WelcomePageFinishedNotification";
    explicit WelcomeWindow(QWidget *parent = nullptr);
};

#pragma once
// The content of the program's on-screen messages: one label whose text the caller sets before HUD::show().
#include <QPointer>
#include <QWidget>

class QLabel;

class HUDContentView : public QWidget
{
    Q_OBJECT
public:
    explicit HUDContentView(QWidget *parent = nullptr);

    QPointer<QLabel> titleLabel;
};

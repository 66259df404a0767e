#pragma once
// The window shown while the store of an older version is brought to this one, before any other window: what is
// happening, the share done and a way to stop (the program quits and the migration runs again at the next start).
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class StoreMigrationWindow : public QWidget
{
    Q_OBJECT
public:
    // The object name tests and scripts find the window by.
    static constexpr const char *objectName = "store-migration-window";

    explicit StoreMigrationWindow(QWidget *parent = nullptr);

    // The share of the migration done, from 0 to 1; the bar is busy until a share above 0 is told.
    void setProgress(double done);

Q_SIGNALS:
    // The user asked to quit: the migration should stop.
    void stopRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestStop();

    QLabel *m_text;
    QProgressBar *m_bar;
    QPushButton *m_quit;
    bool m_stopping = false;
};

#pragma once
// The first-launch welcome: `WelcomeView` (a large title, four feature rows and a Continue button that posts
// "WelcomePageFinishedNotification") and the window that hosts it. The feature pictures are tinted white on a
// dark palette and black on a light one, and follow palette changes.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

struct Feature
{
    QString imageName; // an image of the program's resources, :/icons/<imageName>.svg
    QString title;
    QString description;
};

class WelcomeFeatureView : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeFeatureView(Feature feature, QWidget *parent = nullptr);

    const Feature &feature() const { return m_feature; }
    // White when the palette is dark, black otherwise.
    QColor tintColor() const;
    QLabel *imageLabel() const { return m_image; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateImage();

    Feature m_feature;
    QLabel *m_image;
};

class WelcomeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize fixedSize{900, 600};

    WelcomeView(QString title, QList<Feature> features, QWidget *parent = nullptr);

    QList<WelcomeFeatureView *> featureViews() const;
    QPushButton *continueButton() const { return m_continue; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_continue;
};

// A new welcome view with the title and the four features; the caller puts it into a window.
WelcomeView *makeWelcomeWindowController();

// The window around the view: titled and closable, its view fitted to the screen.
class WelcomeWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *finishedNotification = "WelcomePageFinishedNotification";
    explicit WelcomeWindow(QWidget *parent = nullptr);

    WelcomeView *view() const { return m_view; }

private:
    WelcomeView *m_view;
};

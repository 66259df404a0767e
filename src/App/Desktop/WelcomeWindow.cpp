#include "App/Desktop/WelcomeWindow.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
struct Feature
{
    QString title;
    QString summary;
};

QList<Feature> features()
{
    return {
        //% "Feature One Title"
        {qtTrId("tavrelin.welcome.feature-one.title"),
         //% "Feature One Summary"
         qtTrId("tavrelin.welcome.feature-one.summary")},
        //% "Feature Two Title"
        {qtTrId("tavrelin.welcome.feature-two.title"),
         //% "Feature Two Summary"
         qtTrId("tavrelin.welcome.feature-two.summary")},
        //% "Multi-style View"
        {qtTrId("tavrelin.welcome.feature-three.title"),
         //% "Feature Three Summary"
         qtTrId("tavrelin.welcome.feature-three.summary")},
        //% "Feature Four Title"
        {qtTrId("tavrelin.welcome.feature-four.title"),
         //% "Feature Four Summary"
         qtTrId("tavrelin.welcome.feature-four.summary")},
    };
}
} // namespace

WelcomeWindow::WelcomeWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setFixedSize(900, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);

    //% "Welcome to %1"
    auto *title = new QLabel(qtTrId("welcome.title-%@").arg(QStringLiteral("Tavrelin")), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(32);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(50);

    auto *featureList = new QVBoxLayout;
    featureList->setSpacing(20);
    for (const Feature &feature : features()) {
        auto *featureTitle = new QLabel(feature.title, this);
        QFont font = featureTitle->font();
        font.setPointSize(16);
        font.setBold(true);
        featureTitle->setFont(font);
        auto *summary = new QLabel(feature.summary, this);
        summary->setForegroundRole(QPalette::PlaceholderText);
        featureList->addWidget(featureTitle);
        featureList->addWidget(summary);
    }
    auto *features = new QWidget(this);
    features->setFixedWidth(500);
    features->setLayout(featureList);
    layout->addWidget(features, 0, Qt::AlignHCenter);

    //% "Continue"
    auto *continueButton = new QPushButton(qtTrId("welcome.continue"), this);
    continueButton->setObjectName(QStringLiteral("ContinueButton"));
    continueButton->setAccessibleName(QStringLiteral("ContinueButton"));
    layout->addSpacing(30);
    layout->addWidget(continueButton, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    connect(continueButton, &QPushButton::clicked, this,
            [] { Platform::shared().notificationCenter().post(QString::fromLatin1(finishedNotification)); });
}

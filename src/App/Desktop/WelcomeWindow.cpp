/*
 * Builds the welcome window: a title, a row for each feature and a Continue button over a drawn
 * background. makeWelcomeWindowController supplies the texts, WelcomeView lays them out and makes
 * one WelcomeFeatureView per entry, and WelcomeWindow wraps the view in a top-level window of the
 * same fixed size. Pressing Continue only posts finishedNotification; the button does not close
 * the window itself. Colours come from the palette, apart from the button's, and the icons are
 * redrawn when it changes.
 */
#include "App/Desktop/WelcomeWindow.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
// The button's fill: the program's accent purple.
constexpr QRgb accentPurpleColor = 0x8B5CF6;

// The first string of an entry is the icon's file name: "FeatureSync" loads
// :/icons/FeatureSync.svg. The texts are looked up on each call, so the translation must be
// installed before the window is made.
QList<Feature> welcomeFeatures()
{
    return {
        {QStringLiteral("FeatureSync"),
         //% "Sync Across Your Computers"
         qtTrId("tavrelin.welcome.feature-one.title"),
         //% "Your history and lists follow you to every computer you use."
         qtTrId("tavrelin.welcome.feature-one.summary")},
        {QStringLiteral("FeatureSmartList"),
         //% "Smart Lists"
         qtTrId("tavrelin.welcome.feature-two.title"),
         //% "Lists that fill themselves by kind, source or date."
         qtTrId("tavrelin.welcome.feature-two.summary")},
        {QStringLiteral("FeatureMultiView"),
         //% "Multi-style View"
         qtTrId("tavrelin.welcome.feature-three.title"),
         //% "Cards, a grid of pictures or compact rows, list by list."
         qtTrId("tavrelin.welcome.feature-three.summary")},
        {QStringLiteral("FeatureShortcuts"),
         //% "Keyboard Shortcuts"
         qtTrId("tavrelin.welcome.feature-four.title"),
         //% "Open the history and paste without leaving the keyboard."
         qtTrId("tavrelin.welcome.feature-four.summary")},
    };
}

// Sizes are in pixels, like the fixed measures of the layout, so the text does not grow out of it
// with the screen's font resolution. Family and other traits stay those of the base font.
QFont fontOfSize(const QFont &base, int pixels, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
} // namespace

// The body reads m_feature, because the parameter has been moved from by then.
WelcomeFeatureView::WelcomeFeatureView(Feature feature, QWidget *parent)
    : QWidget(parent), m_feature(std::move(feature)), m_image(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    row->addWidget(m_image, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(m_feature.title, this);
    title->setFont(fontOfSize(font(), 16, true));
    auto *summary = new QLabel(m_feature.description, this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setFont(fontOfSize(font(), 14, false));
    // A palette role instead of a fixed colour lets the summary follow a theme change without code
    // here.
    summary->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    updateImage();
}

// Lightness runs from 0 to 255: a window colour of #202020 has 32 and gets white icons, #f0f0f0
// has 240 and gets black ones.
QColor WelcomeFeatureView::tintColor() const
{
    return palette().color(QPalette::Window).lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// The tint is baked into the pixmap, so a new palette needs a new drawing.
void WelcomeFeatureView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateImage();
    QWidget::changeEvent(event);
}

void WelcomeFeatureView::updateImage()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(m_feature.imageName));
    // A drawing that cannot be loaded leaves a transparent 48 by 48 square, which keeps the row's
    // texts in line with the others.
    const QSize size = renderer.isValid() ? renderer.defaultSize() : QSize(48, 48);
    const qreal ratio = devicePixelRatioF();
    // The image has device pixels but is painted in logical ones: at a ratio of 2, a 48 by 48 icon
    // fills 96 by 96 pixels and stays sharp.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), size));
    // The drawing keeps its shape and takes the tint as its only colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // This mode weighs the tint by the alpha already in the image, so it has to follow the
    // rendering; transparent pixels stay transparent.
    painter.fillRect(QRectF(QPointF(), size), tintColor());
    painter.end();
    m_image->setPixmap(QPixmap::fromImage(image));
    m_image->setFixedSize(size);
}

WelcomeView::WelcomeView(QString title, QList<Feature> features, QWidget *parent) : QWidget(parent)
{
    setFixedSize(fixedSize);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addStretch(1);

    auto *block = new QWidget(this);
    // Title and list are centred together within this fixed height, so further features have to
    // fit into the same 500 pixels.
    block->setFixedHeight(500);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);
    blockLayout->addStretch(1);
    auto *titleLabel = new QLabel(title, block);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setFont(fontOfSize(font(), 32, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    blockLayout->addWidget(titleLabel);
    blockLayout->addSpacing(50);
    auto *list = new QWidget(block);
    list->setFixedWidth(500);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(20);
    // The list was passed by value, so its entries can be moved out without touching the caller's.
    for (Feature &feature : features)
        listLayout->addWidget(new WelcomeFeatureView(std::move(feature), list));
    blockLayout->addWidget(list, 0, Qt::AlignHCenter);
    blockLayout->addStretch(1);
    stack->addWidget(block);

    //% "Continue"
    m_continue = new QPushButton(qtTrId("welcome.continue"), this);
    // Neither name is translated, so a lookup by them works in every language.
    m_continue->setObjectName(QStringLiteral("ContinueButton"));
    m_continue->setAccessibleName(QStringLiteral("ContinueButton"));
    // The window's default button: Return presses it while it has the focus, and a window too small for the
    // view scrolls to it.
    m_continue->setDefault(true);
    m_continue->setCursor(Qt::PointingHandCursor);
    // fromRgb ignores the alpha byte, which is zero in the constant, and gives an opaque colour.
    const QColor purple = QColor::fromRgb(accentPurpleColor);
    // At rest the border has the colour of the fill, so gaining focus recolours it without
    // changing the button's size. The pressed shade has its brightness divided by 1.25.
    m_continue->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: 10px;"
                                             " padding: 8px 30px; border: 2px solid %1; }"
                                             "QPushButton:focus { border-color: rgba(255, 255, 255, 200); }"
                                             "QPushButton:pressed { background-color: %2; border-color: %2; }")
                                  .arg(purple.name(), purple.darker(125).name()));
    stack->addWidget(m_continue, 0, Qt::AlignHCenter);
    stack->addSpacing(50);
    stack->addStretch(1);
    connect(m_continue, &QPushButton::clicked, this, [] {
        Platform::shared().notificationCenter().post(QString::fromLatin1(WelcomeWindow::finishedNotification));
    });
}

QList<WelcomeFeatureView *> WelcomeView::featureViews() const
{
    // The rows sit several levels down, inside the block and its list; findChildren searches all
    // levels.
    return findChildren<WelcomeFeatureView *>();
}

void WelcomeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painted first, so that the window colour shows wherever the drawing is transparent or fails
    // to load.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QSvgRenderer background(QStringLiteral(":/icons/WelcomeWindowBackground.svg"));
    // Stretched to the view's width and 40 more than its height, centred, like a background reaching under a
    // title bar.
    background.render(&painter, QRectF(0, -20, width(), height() + 40));
}

// Returns a view without a parent, which the caller has to take over; WelcomeWindow does so by
// adding it to its layout.
WelcomeView *makeWelcomeWindowController()
{
    //% "Welcome to %1"
    return new WelcomeView(qtTrId("welcome.title-%@").arg(QStringLiteral("Tavrelin")), welcomeFeatures());
}

WelcomeWindow::WelcomeWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_view(makeWelcomeWindowController())
{
    setWindowTitle(qtTrId("welcome.title-%@").arg(QStringLiteral("Tavrelin")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedSize(WelcomeView::fixedSize);
    // Done once the view belongs to this window. Focus set before the window is shown is
    // remembered and takes effect when it becomes active.
    m_view->continueButton()->setFocus();
}

/*
 * Builds the About pane and, in debug mode, a list of stored usage statistics that can be deleted
 * row by row. AboutViewController owns the current AboutView and replaces it whole to switch
 * modes, since a view's mode is fixed when it is constructed. In debug mode a fetched results
 * controller supplies the rows: its change signal rebuilds the list, and a row's number serves as
 * the index into its results. Deleting goes from the context menu through deleteRow to a save,
 * followed by a new fetch.
 */
#include "App/Preferences/AboutViewController.h"

#include "App/Core/AnyPasteboard.h"
#include "App/Desktop/CrashReporter.h"
#include "App/Panel/SharingsPicker.h"
#include "App/Panel/TimeUtility.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("AboutViewController"));
    return log;
}

// The version the program was built as; the build number plays no part here.
QString shortVersion()
{
    // An application version that was never set is empty, and the version compiled in takes its
    // place.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(TAVRELIN_VERSION) : version;
}

QPushButton *linkBarButton(const char *name, const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    // The object name is the key by which linkButton() finds the button later, so the two must
    // match.
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

// Outside debug mode m_list and m_items stay null, and methods that can be called in either mode
// have to check for that.
AboutView::AboutView(bool debugMode, WindowViewModel *model, ManagedObjectContext *context, QWidget *parent)
    : QWidget(parent), debugMode(debugMode), windowViewModel(model), m_context(context),
      m_itemFormatter(DateFormatter::shortDateMediumTimeStyle())
{
    setObjectName(QStringLiteral("aboutView"));
    setFixedSize(770, 320);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(0, 25, 0, 0);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("appLogo"));
    logo->setPixmap(QIcon(QStringLiteral(":/icons/tavrelin.svg")).pixmap(80, 80));
    logo->setFixedSize(80, 80);
    header->addWidget(logo, 0, Qt::AlignHCenter);
    if (!debugMode) {
        auto *title = new QLabel(this);
        title->setObjectName(QStringLiteral("titleLabel"));
        QFont font = title->font();
        // Scaled from the label's own font, so the title follows the system size: 10 pt becomes 16
        // pt.
        font.setPointSizeF(font.pointSizeF() * 1.6);
        font.setBold(true);
        title->setFont(font);
        //% "Tavrelin %1"
        title->setText(qtTrId("about.tavrelin-%1").arg(shortVersion()));
        header->addWidget(title, 0, Qt::AlignHCenter);
    } else {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("statisticsList"));
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        m_list->setFixedSize(640, 110);
        connect(m_list, &QListWidget::customContextMenuRequested, this, &AboutView::showRowMenu);
        header->addWidget(m_list, 1, Qt::AlignHCenter);
        FetchRequest request = PasteStats::fetchRequest();
        // Ascending by first launch, which puts the oldest statistics in the first row.
        request.setSortDescriptors({SortDescriptor{QStringLiteral("firstLaunchDate"), true}});
        m_items = new FetchedResultsController(request, m_context, this);
        // reloadRows is called from nowhere else, so the signal is connected ahead of the first
        // fetch.
        connect(m_items, &FetchedResultsController::didChangeContent, this, &AboutView::reloadRows);
        // A failed fetch is only logged: the view is still built, with an empty list.
        try {
            m_items->performFetch();
        } catch (const StoreError &error) {
            logger().error("Could not fetch the usage statistics: %1", error.message());
        }
    }
    stack->addLayout(header, debugMode ? 1 : 0);
    if (!debugMode)
        stack->addStretch(1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedSize(200, 5);
    stack->addWidget(divider, 0, Qt::AlignHCenter);
    auto *copyright = new QLabel(this);
    copyright->setObjectName(QStringLiteral("copyrightLabel"));
    copyright->setForegroundRole(QPalette::PlaceholderText);
    //% "Copyright © 2026 The Tavrelin developers. All rights reserved."
    copyright->setText(qtTrId("about.copyright"));
    copyright->setContentsMargins(0, 0, 0, 8);
    stack->addWidget(copyright, 0, Qt::AlignHCenter);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 12);
    //% "Share to Friends"
    QPushButton *share = linkBarButton("shareToFriendsButton", qtTrId("about.share-to-friends"), this);
    //% "More Apps"
    QPushButton *moreApps = linkBarButton("moreAppsButton", qtTrId("about.more-apps"), this);
    //% "Homepage"
    QPushButton *homepage = linkBarButton("homepageButton", qtTrId("about.homepage"), this);
    //% "Privacy Policy"
    QPushButton *privacy = linkBarButton("privacyPolicyButton", qtTrId("common.privacy-policy"), this);
    m_picker = new SharingsPicker(this);
    m_picker->setSharingItems({AnyPasteboard::appStorePageURL()});
    bar->addWidget(share);
    // The anchor sits right beside the share button, so the picker has a place in the layout next
    // to what opens it.
    bar->addWidget(m_picker->anchorView());
    bar->addWidget(moreApps);
    bar->addStretch(1);
    bar->addWidget(homepage);
    bar->addWidget(privacy);
    stack->addLayout(bar);

    // The picker is the connection's context object, so the lambda can't run once the picker is
    // gone.
    connect(share, &QPushButton::clicked, m_picker, [this] { m_picker->setIsPresented(true); });
    connect(moreApps, &QPushButton::clicked, this, [] {
        // The breadcrumb is recorded before the page opens, so it is there even if opening fails.
        CrashReporter::shared().addBreadcrumb(QStringLiteral("About"),
                                              {{QStringLiteral("Action"), QStringLiteral("More Apps")}});
        Platform::shared().workspace().openURL(AnyPasteboard::moreAppsURL());
    });
    connect(homepage, &QPushButton::clicked, this, [] {
        CrashReporter::shared().addBreadcrumb(QStringLiteral("About"),
                                              {{QStringLiteral("Action"), QStringLiteral("Home Page")}});
        Platform::shared().workspace().openURL(AnyPasteboard::homepageURL());
    });
    // Opens the page without leaving a breadcrumb, unlike the two links above.
    connect(privacy, &QPushButton::clicked, this,
            [] { Platform::shared().workspace().openURL(AnyPasteboard::privacyPolicyURL()); });
}

// Defined here because the header only forward-declares DateFormatter, and unique_ptr needs the
// complete type to destroy it.
AboutView::~AboutView() = default;

QPushButton *AboutView::linkButton(const char *name) const
{
    // Null when no button has that name, so callers must check the result.
    return findChild<QPushButton *>(QString::fromLatin1(name));
}

QString AboutView::formattedDate(const QDateTime &date) const
{
    // Checked here because the formatter would give a null string for an invalid date, leaving the
    // row without a label.
    if (!date.isValid())
        //% "Unknown date"
        return qtTrId("about.unknown-date");
    return m_itemFormatter->string(date);
}

QStringList AboutView::rowTexts() const
{
    QStringList texts;
    // The loop condition tests m_list too, so outside debug mode the result is an empty list.
    for (int row = 0; m_list && row < m_list->count(); ++row)
        texts << m_list->item(row)->text();
    return texts;
}

// Rebuilds all rows from the fetched objects in their order; nothing is updated in place, so a
// selection in the list is lost. Needs m_list and m_items, which exist only in debug mode.
void AboutView::reloadRows()
{
    m_list->clear();
    for (ManagedObject *object : m_items->fetchedObjects()) {
        auto *stats = dynamic_cast<PasteStats *>(object);
        if (!stats)
            continue;
        //% "%1: Total Copy Count: %2, Total Paste Count: %3,  Total Item Count: %4"
        const QString text = qtTrId("about.stats-row-%1-%2-%3-%4")
                                 .arg(formattedDate(stats->firstLaunchDate()))
                                 .arg(stats->totalCopyCount())
                                 .arg(stats->totalPasteCount())
                                 .arg(stats->totalItemCount());
        m_list->addItem(text);
    }
}

// The position is in viewport coordinates, as itemAt expects. A click below the last row hits no
// item and opens no menu.
void AboutView::showRowMenu(const QPoint &position)
{
    QListWidgetItem *item = m_list->itemAt(position);
    if (!item)
        return;
    const int row = m_list->row(item);
    auto *stats = dynamic_cast<PasteStats *>(m_items->objectAt(row));
    if (!stats)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("statisticsRowMenu"));
    // popup() returns at once, so the menu must outlive this method; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //% "Delete %1"
    QAction *remove = menu->addAction(qtTrId("about.delete-%1").arg(formattedDate(stats->firstLaunchDate())));
    // Only the row number is captured; deleteRow looks the object up again when the action is
    // triggered.
    connect(remove, &QAction::triggered, this, [this, row] { deleteRow(row); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void AboutView::deleteRow(int row)
{
    // m_items is null outside debug mode, where the call then does nothing.
    auto *stats = m_items ? dynamic_cast<PasteStats *>(m_items->objectAt(row)) : nullptr;
    if (!stats)
        return;
    // The deletion and its save run as one block in the context, and the call waits for it so that
    // the fetch below sees the outcome.
    m_context->performAndWait([this, stats] {
        m_context->deleteObject(stats);
        try {
            m_context->save();
        } catch (const StoreError &error) {
            // Left pending, the deletion would go out with some later save nobody asked for.
            logger().error("Could not delete the usage statistics: %1", error.message());
            m_context->rollback();
        }
    });
    // A rolled-back deletion changes nothing the list hears of: it is read again so the row shows.
    try {
        // Runs after a successful save as well, so the list is refreshed the same way in both
        // cases.
        m_items->performFetch();
    } catch (const StoreError &error) {
        logger().error("Could not fetch the usage statistics: %1", error.message());
    }
}

AboutViewController::AboutViewController(QWidget *parent, ManagedObjectContext *context)
    : PreferencesPane(paneSize, parent), m_context(context ? context : PersistenceController::shared().viewContext())
{
    setObjectName(QStringLiteral("aboutPane"));
    // The pane starts with the plain view; only paneWillAppear brings in the debug one.
    rebuildAboutView(false);
}

// Without Alt the existing view is kept in whatever mode it has and only receives the pane's
// current model, which may have been set after the view was built. With Alt a new debug view is
// built each time the pane appears.
void AboutViewController::paneWillAppear()
{
    // Alt as the pane is brought in: the statistics replace the title, for as long as the pane lives.
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier))
        rebuildAboutView(true);
    else if (m_view)
        m_view->windowViewModel = windowViewModel;
}

void AboutViewController::rebuildAboutView(bool debugMode)
{
    // The old view goes first, along with its child widgets and results controller. On the first
    // call the pointer is null, which delete accepts.
    delete m_view.data();
    m_view = new AboutView(debugMode, windowViewModel, m_context, this);
    // Centred in the pane, at its own fixed size.
    m_view->move((width() - m_view->width()) / 2, (height() - m_view->height()) / 2);
    // A child created after its parent is already visible stays hidden until shown, as happens
    // when the view is rebuilt in an open pane.
    m_view->show();
}

#pragma once
// The About pane: the logo, name and version, a copyright line and the link bar (share with friends, other apps,
// home page, privacy policy). Brought up with Alt held it switches for good to a list of the stored usage
// statistics, oldest first, each of which its context menu deletes.
#include "App/Preferences/PreferencesPane.h"

#include <QPointer>

class AboutView;
class FetchedResultsController;
class ManagedObjectContext;
class QListWidget;
class QPushButton;
class SharingsPicker;
class DateFormatter;

// The view the pane hosts; built anew in debug mode.
class AboutView : public QWidget
{
    Q_OBJECT
public:
    AboutView(bool debugMode, WindowViewModel *windowViewModel, ManagedObjectContext *context,
              QWidget *parent = nullptr);
    ~AboutView() override;

    const bool debugMode;
    QPointer<WindowViewModel> windowViewModel;

    // The statistics rows as shown (debug mode only), and the text of one statistics object's row.
    QListWidget *statisticsList() const { return m_list; }
    QStringList rowTexts() const;
    QPushButton *linkButton(const char *name) const;
    SharingsPicker *sharingsPicker() const { return m_picker; }
    // Deletes the statistics of a row and saves; a failed save puts the row back and is logged.
    void deleteRow(int row);

private:
    void reloadRows();
    void showRowMenu(const QPoint &position);
    QString formattedDate(const QDateTime &date) const;

    ManagedObjectContext *m_context;
    FetchedResultsController *m_items = nullptr;
    QListWidget *m_list = nullptr;
    SharingsPicker *m_picker = nullptr;
    std::unique_ptr<DateFormatter> m_itemFormatter;
};

class AboutViewController : public PreferencesPane
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{770, 320};

    // context: where the statistics are read; the store's view context unless given.
    explicit AboutViewController(QWidget *parent = nullptr, ManagedObjectContext *context = nullptr);

    AboutView *aboutView() const { return m_view; }
    void rebuildAboutView(bool debugMode);

    void paneWillAppear() override;

private:
    ManagedObjectContext *m_context;
    QPointer<AboutView> m_view;
};

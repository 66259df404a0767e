#pragma once
// The window that hosts the list table view of one list (or of every item). There is at most one: while it is
// open it is found again by its autosave name, and it keeps showing the list it was opened with. Its frame is
// kept in the standard defaults under that name.
#include <QWidget>

class PasteList;

class DatabaseWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *autosaveName = "database-window";
    static constexpr QSize defaultContentSize{1024, 600};

    // A new window for the list (none: every item), at its saved frame or centred on the main screen.
    explicit DatabaseWindow(PasteList *list, QWidget *parent = nullptr);
    ~DatabaseWindow() override;

    // The open database window, if there is one.
    static DatabaseWindow *find();

    PasteList *pasteList() const { return m_pasteList; }
    // The table view shown in the window; the window takes ownership.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void saveFrame() const;
    bool restoreFrame();

    PasteList *m_pasteList = nullptr;
    QWidget *m_contentView = nullptr;
};

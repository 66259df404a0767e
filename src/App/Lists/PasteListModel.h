#pragma once
// The tabs of the lists bar: the ids of the stored lists in bar order, each shown by its name. A new id list is
// applied as the removals, moves and insertions the two lists differ by, so the view keeps its selection. Every
// tab but the first can be dragged.
#include "TavrelinKit/ObjectID.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

class ManagedObjectContext;
class PasteList;

class PasteListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        ObjectIDRole = Qt::UserRole + 1,
        // Whether the tab carries the accent border (its menu is open, or it is a drop target).
        HighlightedRole,
        // Whether the tab is being dragged: its place stays empty.
        HiddenRole,
    };

    explicit PasteListModel(ManagedObjectContext *context, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QList<ObjectID> objectIDs() const { return m_ids; }
    // The list of a row in the context; nullptr outside the rows or when it is gone.
    PasteList *pasteList(int row) const;
    // -1 when the id is not shown.
    int row(const ObjectID &id) const { return int(m_ids.indexOf(id)); }

    // Applies a new ordered id list; the rows of updatedIDs repaint with their new names.
    void setObjectIDs(const QList<ObjectID> &ids, const QList<ObjectID> &updatedIDs = {});
    void setHighlighted(int row, bool highlighted);
    void clearHighlights();
    // The tab being dragged (a null id: none).
    void setHiddenID(const ObjectID &id);
    // Moves a tab for the preview of a drag; the store is not touched.
    void moveRow(int from, int to);

private:
    ManagedObjectContext *m_context;
    QList<ObjectID> m_ids;
    QSet<ObjectID> m_highlighted;
    ObjectID m_hiddenID;
};

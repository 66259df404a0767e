// Merges the segments of the two full-text indexes a short step at a time, so that an index which took in its items
// over many commits is read as a few large segments: every query of an index looks each of its terms up in every
// segment. Internal to TavrelinKit.
#pragma once

#include <QString>
#include <functional>

class StoreConnection;

class SearchIndexMerger
{
public:
    explicit SearchIndexMerger(StoreConnection &connection);

    // Merges for about `budgetMs` in one write transaction. Returns false (having written nothing) when neither
    // index has segments left that it merges. Throws StoreError.
    bool step(int budgetMs);

    // Merges both indexes as far as the steps do, inside the caller's write transaction, telling the share of the
    // segments merged away. For a migration, which has just filled the indexes anew. Throws StoreError.
    void mergeAllInTransaction(const std::function<void(double)> &progress);

    // How many segments the index's structure lists (0 for an empty index).
    static int segmentCount(StoreConnection &connection, const QString &index);

    // Fixes the pages each merge command writes (0: sized to the budget); tests make it small, so that a merge
    // takes many steps.
    static void setStepPages(int pages);

private:
    // One merge command on the index; false when it found nothing to merge.
    bool mergeIndex(const QString &index, int pages);
    void prepareIndex(const QString &index);

    StoreConnection &m_connection;
    int m_pages;
    bool m_prepared = false;
    bool m_merged[2] = {false, false};
};

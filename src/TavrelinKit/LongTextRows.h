// The items whose text in a searchable attribute is longer than its folded copy, each with the key that names the
// text to LongTextSearch, kept between searches while the store's trigram index and search backlog stay as they
// were, so that a search asks what is known of those texts without reading a row of them. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/LongTextSearch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class EntityDescription;
class StoreConnection;

class LongTextRows
{
public:
    struct Text
    {
        QString attribute;
        LongTextSearch::TextKey key;
    };

    // The long texts of the entity's searchable attributes as the connection's read transaction sees the store,
    // but for the items waiting in the search backlog, whose texts may have changed unseen (their ids, ascending,
    // in `waiting`). None when the backlog holds more than a few items, or when the texts must be read anew and
    // `reads` is false (each of them is a row to read, from the disk after a start): the caller reads the store then.
    std::shared_ptr<const std::vector<Text>> texts(StoreConnection &connection, const EntityDescription &entity,
                                                   std::vector<qint64> &waiting, bool reads = true);

private:
    std::mutex m_mutex;
    // What the texts were read with: the store file, the index's structure record and the backlog's rows.
    QByteArray m_state;
    std::shared_ptr<const std::vector<Text>> m_texts;
};

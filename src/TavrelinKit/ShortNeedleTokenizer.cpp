#include "TavrelinKit/ShortNeedleTokenizer.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace {
// The length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so every byte moves
// the scan on).
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

int create(void *, const char **, int, Fts5Tokenizer **tokenizer)
{
    // The tokenizer keeps no state; any non-null handle will do.
    static int handle = 0;
    *tokenizer = reinterpret_cast<Fts5Tokenizer *>(&handle);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

// The sequences already given for the text being tokenized. The index keeps a sequence once per row, so a repeat
// only costs it a lookup; a text repeats most of its pairs. Slots carry the number of the text that filled them,
// so a new text starts without clearing the table.
class GivenSequences
{
public:
    void startText()
    {
        if (++m_text == 0) {
            std::fill(m_slots.begin(), m_slots.end(), Slot{});
            m_text = 1;
        }
        m_count = 0;
    }

    // Whether the sequence is new to this text (and notes it).
    bool add(const char *bytes, int length)
    {
        Slot key;
        std::memcpy(&key.bytes, bytes, size_t(length));
        key.length = quint32(length);
        key.text = m_text;
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            Slot &entry = m_slots[slot];
            if (entry.text != m_text) {
                entry = key;
                ++m_count;
                return true;
            }
            if (entry.bytes == key.bytes && entry.length == key.length)
                return false;
        }
    }

private:
    struct Slot
    {
        quint64 bytes = 0;
        quint32 length = 0;
        quint32 text = 0;
    };

    static size_t hash(const Slot &slot) { return size_t((slot.bytes ^ slot.length) * 0x9e3779b97f4a7c15ull >> 20); }

    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        m_count = 0;
        const size_t mask = m_slots.size() - 1;
        for (const Slot &entry : old) {
            if (entry.text != m_text)
                continue;
            size_t slot = hash(entry) & mask;
            while (m_slots[slot].text == m_text)
                slot = (slot + 1) & mask;
            m_slots[slot] = entry;
            ++m_count;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    quint32 m_text = 0;
};

int tokenize(Fts5Tokenizer *, void *context, int flags, const char *text, int length,
             int (*token)(void *, int, const char *, int, int, int))
{
    if (length <= 0)
        return SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY)
        return token(context, 0, text, length, 0, length);
    thread_local GivenSequences given;
    given.startText();
    auto give = [&](int start, int end) {
        return given.add(text + start, end - start) ? token(context, 0, text + start, end - start, start, end)
                                                    : SQLITE_OK;
    };
    int start = 0;
    int first = std::min(sequenceLength(static_cast<unsigned char>(text[0])), length);
    while (start < length) {
        const int next = start + first;
        int rc = give(start, next);
        if (rc != SQLITE_OK)
            return rc;
        if (next >= length)
            break;
        const int second = std::min(sequenceLength(static_cast<unsigned char>(text[next])), length - next);
        rc = give(start, next + second);
        if (rc != SQLITE_OK)
            return rc;
        start = next;
        first = second;
    }
    return SQLITE_OK;
}

fts5_api *apiOf(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}
} // namespace

bool ShortNeedleTokenizer::registerWith(sqlite3 *db)
{
    fts5_api *api = apiOf(db);
    if (!api)
        return false;
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    return api->xCreateTokenizer(api, name, nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

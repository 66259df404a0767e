// A point in the store's persistent history: the store it belongs to and the number of a transaction.
// Tokens are kept across launches in a file (see PersistenceController::tokenFilePath()). Tokens are
// private: never log them.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

class HistoryToken
{
public:
    HistoryToken() = default;
    HistoryToken(const QUuid &storeIdentifier, qint64 transactionNumber);

    bool isNull() const { return m_storeIdentifier.isNull(); }
    QUuid storeIdentifier() const { return m_storeIdentifier; }
    qint64 transactionNumber() const { return m_transactionNumber; }

    QByteArray toData() const;
    // Throws StoreError::InvalidHistoryToken when the bytes are not a token.
    static HistoryToken fromData(const QByteArray &data);

    // Writes the token to a file, replacing it whole (the folder must exist). Throws StoreError::FileFailed.
    void writeToFile(const QString &path) const;
    // Nothing when there is no file; throws StoreError::FileFailed when it cannot be read and
    // StoreError::InvalidHistoryToken when it holds something else.
    static std::optional<HistoryToken> readFromFile(const QString &path);

    // For tests and diagnosis only.
    QString toString() const;

    friend bool operator==(const HistoryToken &, const HistoryToken &) = default;

private:
    QUuid m_storeIdentifier;
    qint64 m_transactionNumber = 0;
};

Q_DECLARE_METATYPE(HistoryToken)

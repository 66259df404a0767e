/*
 * Stores a change token as one byte array holding kind, version and payload, in that order, and
 * reads it back the same way. The writer and the reader must agree on the order, the field types
 * and the stream version, so change them together.
 */
#include "CloudSyncKit/UserDefaults+ChangeToken.h"

#include "CloudSyncKit/CKError+Rules.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>

namespace {
const QByteArray tokenKind = QByteArrayLiteral("CKServerChangeToken");
constexpr quint8 tokenVersion = 1;
} // namespace

std::optional<CKServerChangeToken> changeToken(const UserDefaults &defaults, const QString &key)
{
    const QVariant stored = defaults.objectForKey(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QByteArray) {
        QDataStream in(stored.toByteArray());
        // Pinned to the same format as the writer, so a newer Qt still reads bytes stored earlier.
        in.setVersion(QDataStream::Qt_6_4);
        QByteArray kind;
        quint8 version = 0;
        CKServerChangeToken token;
        in >> kind >> version >> token.data;
        // Status catches data that ends early, atEnd() catches leftover bytes; a different kind or
        // version is refused too.
        if (in.status() == QDataStream::Ok && in.atEnd() && kind == tokenKind && version == tokenVersion)
            return token;
    }
    cloudManagerLog().error(u"Failed to decode CKServerChangeToken from defaults key %1", key);
    return std::nullopt;
}

void setChangeToken(UserDefaults &defaults, const std::optional<CKServerChangeToken> &token, const QString &key)
{
    if (!token) {
        defaults.removeObject(key);
        return;
    }
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << tokenKind << tokenVersion << token->data;
    defaults.setValue(key, data);
}

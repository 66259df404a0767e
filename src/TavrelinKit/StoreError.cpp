#include "TavrelinKit/StoreError.h"

StoreError::StoreError(Code code, const QString &message, int sqliteCode)
    : m_code(code), m_message(message), m_sqliteCode(sqliteCode), m_what(message.toUtf8())
{}

#pragma once
// The cloud database's change tokens kept in a defaults suite: archived with their kind, so data of another kind
// under the key reads as no token.

#include "Platform/CloudKit/CloudKitTypes.h"

class UserDefaults;

// The token stored under the key; none when there is none or the data is no token (logged, the data stays).
std::optional<CKServerChangeToken> changeToken(const UserDefaults &defaults, const QString &key);
// Stores the token under the key; no token removes the key.
void setChangeToken(UserDefaults &defaults, const std::optional<CKServerChangeToken> &token, const QString &key);

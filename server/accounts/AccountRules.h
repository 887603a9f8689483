#pragma once

#include "server/storage/AccountStore.h"

#include <QJsonObject>
#include <QString>

namespace qorvel::server {

// What every part of the accounts agrees on: the form of addresses, passwords and installation ids,
// new ids, and an account as replies show it.
QString normalizedEmail(const QString &email);
bool isValidEmail(const QString &email);
bool isValidPassword(const QString &password);
// A version-4 UUID, as the application makes its installation id.
bool isInstallationId(const QString &text);
QString newId();
// {"id", "email", "provider"}: an account without a password was made by a Google sign-in.
QJsonObject accountJson(const AccountStore::User &user);

} // namespace qorvel::server

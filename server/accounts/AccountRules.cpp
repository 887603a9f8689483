#include "server/accounts/AccountRules.h"

#include <QRegularExpression>
#include <QUuid>

namespace qorvel::server {

QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool isValidEmail(const QString &email)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && form.match(email).hasMatch();
}

bool isValidPassword(const QString &password)
{
    const qsizetype length = password.toUcs4().size();
    return length >= 8 && length <= 128;
}

bool isInstallationId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonObject accountJson(const AccountStore::User &user)
{
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("provider"), user.passwordHash.isEmpty() ? QStringLiteral("google") : QStringLiteral("email")}};
}

} // namespace qorvel::server

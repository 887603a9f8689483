#include "server/support/Crypto.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qorvel::server::Crypto {

namespace {

// scrypt cost: 16 MiB and some tens of milliseconds per hash.
constexpr quint64 ScryptN = 1 << 14;
constexpr quint64 ScryptR = 8;
constexpr quint64 ScryptP = 1;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
constexpr quint64 ScryptMaxMemory = 64 * 1024 * 1024;

std::optional<QByteArray> scrypt(const QByteArray &password, const QByteArray &salt, quint64 n,
                                 quint64 r, quint64 p, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()),
                       n, r, p, ScryptMaxMemory, reinterpret_cast<unsigned char *>(out.data()),
                       size_t(out.size()))
        != 1)
        return std::nullopt;
    return out;
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

QString randomToken(int byteCount)
{
    const QByteArray bytes = randomBytes(byteCount);
    if (bytes.isEmpty())
        return {};
    return QString::fromLatin1(base64Url(bytes));
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromBase64Url(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(SaltBytes);
    if (salt.isEmpty())
        return {};
    const auto hash = scrypt(password.toUtf8(), salt, ScryptN, ScryptR, ScryptP, HashBytes);
    if (!hash)
        return {};
    return QStringLiteral("scrypt$%1$%2$%3$%4$%5")
        .arg(ScryptN)
        .arg(ScryptR)
        .arg(ScryptP)
        .arg(QString::fromLatin1(base64Url(salt)), QString::fromLatin1(base64Url(*hash)));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 6 || parts[0] != QLatin1String("scrypt"))
        return false;
    bool okN = false, okR = false, okP = false;
    const quint64 n = parts[1].toULongLong(&okN);
    const quint64 r = parts[2].toULongLong(&okR);
    const quint64 p = parts[3].toULongLong(&okP);
    const auto salt = fromBase64Url(parts[4].toLatin1());
    const auto expected = fromBase64Url(parts[5].toLatin1());
    if (!okN || !okR || !okP || !salt || !expected || expected->isEmpty())
        return false;
    const auto hash = scrypt(password.toUtf8(), *salt, n, r, p, int(expected->size()));
    return hash && constantTimeEquals(*hash, *expected);
}

QByteArray signJwt(const QJsonObject &claims, const QByteArray &key)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray signingInput =
        base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256);
    return signingInput + '.' + base64Url(signature);
}

std::optional<QJsonObject> verifyJwt(const QByteArray &token, const QByteArray &key)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto headerBytes = fromBase64Url(parts[0]);
    const auto payloadBytes = fromBase64Url(parts[1]);
    const auto signature = fromBase64Url(parts[2]);
    if (!headerBytes || !payloadBytes || !signature)
        return std::nullopt;
    // Only our own algorithm: a token that names another one ("none" above all) is refused.
    const QJsonDocument header = QJsonDocument::fromJson(*headerBytes);
    if (!header.isObject() || header.object().value(QStringLiteral("alg")) != QStringLiteral("HS256"))
        return std::nullopt;
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], key, QCryptographicHash::Sha256);
    if (!constantTimeEquals(expected, *signature))
        return std::nullopt;
    const QJsonDocument payload = QJsonDocument::fromJson(*payloadBytes);
    if (!payload.isObject())
        return std::nullopt;
    return payload.object();
}

} // namespace qorvel::server::Crypto

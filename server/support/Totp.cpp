#include "server/support/Totp.h"

#include "server/support/Crypto.h"

#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qorvel::server::Totp {

namespace {

QString hotp(const QByteArray &secret, quint64 counter)
{
    unsigned char message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), secret.constData(), int(secret.size()), message, sizeof message, digest, &length)
        || length < 20)
        return {};
    const int offset = digest[length - 1] & 0x0f;
    const quint32 binary = (quint32(digest[offset] & 0x7f) << 24) | (quint32(digest[offset + 1]) << 16)
        | (quint32(digest[offset + 2]) << 8) | quint32(digest[offset + 3]);
    return QStringLiteral("%1").arg(binary % 1000000u, Digits, 10, QLatin1Char('0'));
}

} // namespace

QString code(const QByteArray &secret, qint64 unixSeconds)
{
    if (unixSeconds < 0)
        return {};
    return hotp(secret, quint64(unixSeconds / StepSeconds));
}

bool verify(const QByteArray &secret, const QString &candidate, qint64 unixSeconds)
{
    if (candidate.size() != Digits)
        return false;
    bool matched = false;
    for (qint64 drift = -1; drift <= 1; ++drift) {
        const QString expected = code(secret, unixSeconds + drift * StepSeconds);
        // Every step is compared, so the answer takes as long whichever one matches.
        if (!expected.isEmpty() && Crypto::constantTimeEquals(expected.toLatin1(), candidate.toLatin1()))
            matched = true;
    }
    return matched;
}

QString base32(const QByteArray &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            text.append(QLatin1Char(alphabet[(buffer >> (bits - 5)) & 0x1f]));
            bits -= 5;
        }
    }
    if (bits > 0)
        text.append(QLatin1Char(alphabet[(buffer << (5 - bits)) & 0x1f]));
    return text;
}

QString provisioningUri(const QByteArray &secret, const QString &account)
{
    QUrl uri;
    uri.setScheme(QStringLiteral("otpauth"));
    uri.setHost(QStringLiteral("totp"));
    uri.setPath(QStringLiteral("/Qorvel:") + account);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("secret"), base32(secret));
    query.addQueryItem(QStringLiteral("issuer"), QStringLiteral("Qorvel"));
    query.addQueryItem(QStringLiteral("digits"), QString::number(Digits));
    query.addQueryItem(QStringLiteral("period"), QString::number(StepSeconds));
    uri.setQuery(query);
    return uri.toString(QUrl::FullyEncoded);
}

} // namespace qorvel::server::Totp

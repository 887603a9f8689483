#include "cloud/QorvelCorrectionWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace qorvel::QorvelCorrectionWire {

namespace {

// JSON string with the escapes JSON requires, so the encoding never depends on a map's key order.
void appendString(QByteArray &out, const QString &value)
{
    // QJsonDocument escapes one string correctly; an array of one keeps it a valid document.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(array.mid(1, array.size() - 2));
}

enum class Presence { absent, valid, invalid };

Presence stringMember(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return Presence::absent;
    if (!value.isString())
        return Presence::invalid;
    out = value.toString();
    return Presence::valid;
}

Presence numberMember(const QJsonObject &object, const QString &key, std::optional<double> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return Presence::absent;
    if (!value.isDouble())
        return Presence::invalid;
    out = value.toDouble();
    return Presence::valid;
}

std::optional<QJsonObject> objectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

QByteArray CorrectionRequest::encode() const
{
    QByteArray out("{");
    auto member = [&out](const char *key, const QString &value) {
        if (out.size() > 1)
            out.append(',');
        out.append('"').append(key).append("\":");
        appendString(out, value);
    };
    member("text", text);
    member("mode", QStringLiteral("cloud_fast"));
    member("cloudModel", configuration.cloudModel.rawValue());
    member("correctionStyle", configuration.writingMode.rawValue());
    if (const std::optional<QString> language = configuration.language.requestValue())
        member("language", *language);
    member("correctionId", identity.correctionId);
    member("recoveryKey", identity.recoveryKey);
    out.append('}');
    return out;
}

namespace {
qint64 maximumCorrectionLength(const QString &sent) { return qint64(sent.size()) * 10 + 1000; }
} // namespace

qint64 maximumReplyBytes(const QString &sent)
{
    constexpr qint64 escapedUnitBytes = 6;
    constexpr qint64 recordBytes = 64 * 1024;
    return maximumCorrectionLength(sent) * escapedUnitBytes + recordBytes;
}

bool isPlausibleCorrection(const QString &correction, const QString &sent)
{
    if (correction.size() > maximumCorrectionLength(sent))
        return false;
    for (const QChar c : correction) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 || unit == u'\t' || unit == u'\n')
            continue;
        // A NUL ends the text where an application reads it as a C string.
        if (unit == 0 || !sent.contains(c))
            return false;
    }
    return true;
}

std::optional<CorrectionResponse> decodeCorrectionResponse(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return std::nullopt;
    CorrectionResponse response;
    std::optional<QString> correction;
    if (stringMember(*object, QStringLiteral("correction"), correction) != Presence::valid)
        return std::nullopt;
    response.correction = *correction;
    if (stringMember(*object, QStringLiteral("language"), response.language) == Presence::invalid)
        return std::nullopt;

    const QJsonValue routing = object->value(QStringLiteral("routing"));
    if (!routing.isUndefined() && !routing.isNull()) {
        if (!routing.isObject())
            return std::nullopt;
        const QJsonObject r = routing.toObject();
        std::optional<QString> requested, used, billed;
        if (stringMember(r, QStringLiteral("requestedSpeed"), requested) != Presence::valid
            || stringMember(r, QStringLiteral("usedSpeed"), used) != Presence::valid
            || stringMember(r, QStringLiteral("billingSpeed"), billed) != Presence::valid)
            return std::nullopt;
        response.routing = RoutingResponse{*requested, *used, *billed};
    }

    const QJsonValue billing = object->value(QStringLiteral("billing"));
    if (!billing.isUndefined() && !billing.isNull()) {
        if (!billing.isObject())
            return std::nullopt;
        const QJsonObject b = billing.toObject();
        std::optional<double> charged, balance;
        Billing out;
        if (numberMember(b, QStringLiteral("chargedCredits"), charged) != Presence::valid
            || numberMember(b, QStringLiteral("balanceCredits"), balance) != Presence::valid
            || numberMember(b, QStringLiteral("reservedCredits"), out.reservedCredits) == Presence::invalid
            || numberMember(b, QStringLiteral("availableCredits"), out.availableCredits) == Presence::invalid)
            return std::nullopt;
        out.chargedCredits = *charged;
        out.balanceCredits = *balance;
        response.billing = out;
    }
    return response;
}

std::optional<CreditErrorResponse> decodeCreditError(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return std::nullopt;
    CreditErrorResponse response;
    if (stringMember(*object, QStringLiteral("error"), response.error) == Presence::invalid
        || numberMember(*object, QStringLiteral("availableCredits"), response.availableCredits) == Presence::invalid
        || numberMember(*object, QStringLiteral("requiredCredits"), response.requiredCredits) == Presence::invalid)
        return std::nullopt;
    return response;
}

std::optional<QorvelCloudAccount> decodeAccount(const QByteArray &body)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object)
        return std::nullopt;
    std::optional<double> balance, reserved, available;
    if (numberMember(*object, QStringLiteral("balanceCredits"), balance) != Presence::valid
        || numberMember(*object, QStringLiteral("reservedCredits"), reserved) != Presence::valid
        || numberMember(*object, QStringLiteral("availableCredits"), available) != Presence::valid)
        return std::nullopt;
    return QorvelCloudAccount{*balance, *reserved, *available};
}

std::optional<qint64> unsignedSeconds(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (!allDigits(text))
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // Too large to hold: still "2 s or more" for every reader.
    return ok ? seconds : std::numeric_limits<qint64>::max();
}

std::optional<qint64> signedSeconds(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    const bool hasSign = text.startsWith('-') || text.startsWith('+');
    if (!allDigits(hasSign ? text.mid(1) : text))
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

bool isRetrySafe(const QByteArray &value)
{
    return value == "1";
}

} // namespace qorvel::QorvelCorrectionWire

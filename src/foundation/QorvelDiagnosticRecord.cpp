#include "foundation/QorvelDiagnosticRecord.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace qorvel {

namespace {

const QString kTimestamp = QStringLiteral("timestamp");
const QString kSessionID = QStringLiteral("sessionID");
const QString kCorrelationID = QStringLiteral("correlationID");
const QString kEvent = QStringLiteral("event");
const QString kLevel = QStringLiteral("level");
const QString kAppVersion = QStringLiteral("appVersion");
const QString kAppBuild = QStringLiteral("appBuild");
const QString kOsMajor = QStringLiteral("osMajorVersion");
const QString kOsMinor = QStringLiteral("osMinorVersion");
const QString kOsPatch = QStringLiteral("osPatchVersion");

// Reading a field: absent (or null) is fine for optional fields; a present value of another type
// makes the whole line unreadable, as a strict decoder would.
struct Reader {
    const QJsonObject &object;
    bool ok = true;

    std::optional<QString> string(const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            ok = false;
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<qint64> integer(const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isDouble()) {
            ok = false;
            return std::nullopt;
        }
        const double number = value.toDouble();
        constexpr double limit = 9007199254740992.0; // 2^53: beyond it a double is no exact integer
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > limit) {
            ok = false;
            return std::nullopt;
        }
        return value.toInteger(qint64(number));
    }

    std::optional<bool> boolean(const QString &key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<int> smallInteger(const QString &key)
    {
        const auto value = integer(key);
        if (value && (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())) {
            ok = false;
            return std::nullopt;
        }
        return value ? std::optional<int>(int(*value)) : std::nullopt;
    }
};

template <typename T>
void put(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object.insert(QLatin1String(key), *value);
    else if constexpr (std::is_same_v<T, bool>)
        object.insert(QLatin1String(key), *value);
    else
        object.insert(QLatin1String(key), QJsonValue(qint64(*value)));
}

} // namespace

QJsonObject QorvelDiagnosticRecord::toJson() const
{
    QJsonObject object;
    object.insert(kTimestamp, formatTimestamp(timestamp));
    object.insert(kSessionID, formatUuid(sessionID));
    if (correlationID)
        object.insert(kCorrelationID, formatUuid(*correlationID));
    object.insert(kEvent, rawValue(event));
    object.insert(kLevel, rawValue(level));
    object.insert(kAppVersion, appVersion);
    object.insert(kAppBuild, appBuild);
    object.insert(kOsMajor, osMajorVersion);
    object.insert(kOsMinor, osMinorVersion);
    object.insert(kOsPatch, osPatchVersion);
    const QorvelDiagnosticDetails &d = details;
    put(object, "reason", d.reason);
    put(object, "targetApp", d.targetApp);
    put(object, "captureMode", d.captureMode);
    put(object, "captureMS", d.captureMS);
    put(object, "correctionMS", d.correctionMS);
    put(object, "applyMS", d.applyMS);
    put(object, "copyMS", d.copyMS);
    put(object, "unansweredCopies", d.unansweredCopies);
    put(object, "selectionInfo", d.selectionInfo);
    put(object, "chromium", d.chromium);
    put(object, "trigger", d.trigger);
    put(object, "textLength", d.textLength);
    put(object, "keyboardLayout", d.keyboardLayout);
    put(object, "httpStatus", d.httpStatus);
    put(object, "retries", d.retries);
    put(object, "accessibilityGranted", d.accessibilityGranted);
    put(object, "secureInput", d.secureInput);
    return object;
}

QByteArray QorvelDiagnosticRecord::encoded() const
{
    // QJsonObject keeps its keys sorted, so the compact form has them in a stable order.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<QorvelDiagnosticRecord> QorvelDiagnosticRecord::decode(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<QorvelDiagnosticRecord> QorvelDiagnosticRecord::fromJson(const QJsonObject &object)
{
    Reader read{object};
    QorvelDiagnosticRecord record;

    const auto timestampText = read.string(kTimestamp);
    const auto sessionText = read.string(kSessionID);
    const auto correlationText = read.string(kCorrelationID);
    const auto eventText = read.string(kEvent);
    const auto levelText = read.string(kLevel);
    const auto appVersion = read.string(kAppVersion);
    const auto appBuild = read.string(kAppBuild);
    const auto osMajor = read.smallInteger(kOsMajor);
    const auto osMinor = read.smallInteger(kOsMinor);
    const auto osPatch = read.smallInteger(kOsPatch);
    if (!read.ok || !timestampText || !sessionText || !eventText || !levelText || !appVersion || !appBuild
        || !osMajor || !osMinor || !osPatch)
        return std::nullopt;

    const auto timestamp = parseTimestamp(*timestampText);
    const auto session = parseUuid(*sessionText);
    const auto event = diagnosticEventFromRawValue(*eventText);
    const auto level = diagnosticLevelFromRawValue(*levelText);
    if (!timestamp || !session || !event || !level)
        return std::nullopt;
    if (correlationText) {
        record.correlationID = parseUuid(*correlationText);
        if (!record.correlationID)
            return std::nullopt;
    }
    record.timestamp = *timestamp;
    record.sessionID = *session;
    record.event = *event;
    record.level = *level;
    record.appVersion = *appVersion;
    record.appBuild = *appBuild;
    record.osMajorVersion = *osMajor;
    record.osMinorVersion = *osMinor;
    record.osPatchVersion = *osPatch;

    QorvelDiagnosticDetails &d = record.details;
    d.reason = read.string(QStringLiteral("reason"));
    d.targetApp = read.string(QStringLiteral("targetApp"));
    d.captureMode = read.string(QStringLiteral("captureMode"));
    d.captureMS = read.integer(QStringLiteral("captureMS"));
    d.correctionMS = read.integer(QStringLiteral("correctionMS"));
    d.applyMS = read.integer(QStringLiteral("applyMS"));
    d.copyMS = read.integer(QStringLiteral("copyMS"));
    d.unansweredCopies = read.integer(QStringLiteral("unansweredCopies"));
    d.selectionInfo = read.string(QStringLiteral("selectionInfo"));
    d.chromium = read.boolean(QStringLiteral("chromium"));
    d.trigger = read.string(QStringLiteral("trigger"));
    d.textLength = read.string(QStringLiteral("textLength"));
    d.keyboardLayout = read.string(QStringLiteral("keyboardLayout"));
    d.httpStatus = read.integer(QStringLiteral("httpStatus"));
    d.retries = read.integer(QStringLiteral("retries"));
    d.accessibilityGranted = read.boolean(QStringLiteral("accessibilityGranted"));
    d.secureInput = read.boolean(QStringLiteral("secureInput"));
    if (!read.ok)
        return std::nullopt;
    return record;
}

QString QorvelDiagnosticRecord::formatTimestamp(const QDateTime &timestamp)
{
    return timestamp.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> QorvelDiagnosticRecord::parseTimestamp(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.hasCaptured(7)) {
        const int hours = number(8);
        const int minutes = number(9);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(7) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString QorvelDiagnosticRecord::formatUuid(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> QorvelDiagnosticRecord::parseUuid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace qorvel

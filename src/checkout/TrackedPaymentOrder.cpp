#include "checkout/TrackedPaymentOrder.h"

#include "core/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qorvel {

namespace {

QString upperUuid(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

// Exactly yyyy-MM-ddTHH:mm:ssZ: Qt's own ISO parsing also takes offsets, fractions and dates alone.
std::optional<QDateTime> parseWholeSecondUtc(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace

QByteArray TrackedPaymentOrder::encoded() const
{
    const QDateTime utc = createdAt.toUTC();
    QJsonObject object{
        {QStringLiteral("orderID"), upperUuid(orderID)},
        {QStringLiteral("userID"), upperUuid(userID)},
        {QStringLiteral("pack"), CreditPacks::id(pack)},
        {QStringLiteral("createdAt"), utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z')},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TrackedPaymentOrder> TrackedPaymentOrder::decode(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue orderID = object.value(QStringLiteral("orderID"));
    const QJsonValue userID = object.value(QStringLiteral("userID"));
    const QJsonValue pack = object.value(QStringLiteral("pack"));
    const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
    if (!orderID.isString() || !userID.isString() || !pack.isString() || !createdAt.isString())
        return std::nullopt;
    const auto order = parseStrictUuid(orderID.toString());
    const auto user = parseStrictUuid(userID.toString());
    const auto creditPack = CreditPacks::fromId(pack.toString());
    const auto date = parseWholeSecondUtc(createdAt.toString());
    if (!order || !user || !creditPack || !date)
        return std::nullopt;
    return TrackedPaymentOrder{*order, *user, *creditPack, *date};
}

std::optional<TrackedPaymentOrder> PaymentOrderTrackingStore::load()
{
    const auto data = Preferences::trackedPaymentOrder.read(m_defaults);
    if (!data)
        return std::nullopt;
    auto order = TrackedPaymentOrder::decode(*data);
    if (!order)
        Preferences::trackedPaymentOrder.remove(m_defaults);
    return order;
}

bool PaymentOrderTrackingStore::save(const TrackedPaymentOrder &order)
{
    if (order.orderID.isNull() || order.userID.isNull() || !order.createdAt.isValid())
        return false;
    Preferences::trackedPaymentOrder.write(m_defaults, order.encoded());
    return true;
}

bool PaymentOrderTrackingStore::clear(const QUuid &ifMatching)
{
    const auto order = load();
    if (!order || order->orderID != ifMatching)
        return false;
    Preferences::trackedPaymentOrder.remove(m_defaults);
    return true;
}

void PaymentOrderTrackingStore::clear() { Preferences::trackedPaymentOrder.remove(m_defaults); }

QUuid CheckoutSessionOwnership::begin(const QString &authorization_, const QString &userID_, const QString &sessionID_)
{
    authorization = authorization_;
    userID = userID_;
    sessionID = sessionID_;
    generation = QUuid::createUuid();
    return *generation;
}

bool CheckoutSessionOwnership::belongsToSession(const std::optional<QString> &userID_,
                                                const std::optional<QString> &sessionID_) const
{
    return userID && userID == userID_ && sessionID && sessionID == sessionID_;
}

bool CheckoutSessionOwnership::belongsToCurrentSession(const QUuid &generation_, const std::optional<QString> &userID_,
                                                       const std::optional<QString> &sessionID_) const
{
    return generation && *generation == generation_ && userID == userID_ && sessionID == sessionID_
           && authorization.has_value();
}

} // namespace qorvel

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qorvel {

// The application's property list (Info.plist): typed values as an XML property list holds them.
// A key whose value has another type than the reader asks for counts as missing.
class MainBundle {
public:
    MainBundle() = default;
    explicit MainBundle(QVariantMap info) : m_info(std::move(info)) {}

    // Parses an XML property list whose root is a dictionary; nullopt when it is not one.
    static std::optional<MainBundle> fromXml(const QByteArray &xml);

    // The bundle of the running program: an Info.plist beside the executable wins over the one built
    // into the binary. Tests may replace it.
    static const MainBundle &shared();
    static void setShared(const MainBundle &bundle);

    const QVariantMap &info() const { return m_info; }
    bool contains(const QString &key) const { return m_info.contains(key); }

    std::optional<QString> bundleIdentifier() const { return string(QStringLiteral("CFBundleIdentifier")); }
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;

private:
    QVariantMap m_info;
};

} // namespace qorvel

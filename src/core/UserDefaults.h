#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace qorvel {

// Typed preferences in one JSON file. Each value keeps its type (bool, integer, double, string, data,
// array, dictionary); a reader that asks for another type gets nothing, as if the key were absent.
// Nothing is registered here: keys, defaults and limits are the entries of core/Preferences.h, which
// every reader and writer goes through. Every write is saved atomically at once and followed by
// `changed`. Entries this version does not understand are kept in the file.
// A file that cannot be read, is too large, or is damaged and cannot be moved aside is never
// overwritten: the session then keeps its changes in memory.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    enum class Type { Bool, Integer, Double, String, Data, Array, Dictionary };

    // Preferences are small; a file beyond this is not read, so that no save rewrites it.
    static constexpr qint64 maximumFileBytes = 8 * 1024 * 1024;

    // `filePath` empty: in memory only (tests).
    explicit UserDefaults(QString filePath = {}, QObject *parent = nullptr);

    // The process-wide store; the application points it at its file once at start-up.
    static UserDefaults &shared();
    static void setSharedFilePath(const QString &filePath);

    QString filePath() const { return m_path; }

    bool contains(const QString &key) const;
    std::optional<Type> typeOf(const QString &key) const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    // An integer is also a valid double, as a stored number would be.
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QJsonArray> array(const QString &key) const;
    std::optional<QJsonObject> dictionary(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    void setArray(const QString &key, const QJsonArray &value);
    void remove(const QString &key);

    // The name the damaged file was moved to at load, if it was.
    QString setAsidePath() const { return m_setAside; }
    // False when the file found at load must be left as it is: writes then stay in memory.
    bool savesToFile() const { return !m_path.isEmpty() && !m_keepFile; }

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void put(const QString &key, Type type, const QJsonValue &value);
    void save();

    QString m_path;
    QString m_setAside;
    bool m_keepFile = false;
    QJsonObject m_values; // key -> {"type": name, "value": json}; others kept as found
};

} // namespace qorvel

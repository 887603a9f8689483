#include "core/Preferences.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <type_traits>

using namespace qorvel;

namespace {

template <class Entry, class Kind>
constexpr bool is = std::is_same_v<std::remove_cvref_t<Entry>, Kind>;

// The stored entry as the file holds it.
QJsonObject storedEntry(const QString &path, QLatin1StringView key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject();
}

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every entry of the table: unset and wrong-typed values read as the default, a written value
    // survives a reload in the typed form the file has always used, and numbers and lists are held
    // to their limits.
    void everyEntryOfTheTable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QSet<QString> keys;
        int entries = 0;

        Preferences::forEach([&](const auto &entry) {
            using Entry = decltype(entry);
            const QString key = entry.key;
            ++entries;
            QVERIFY2(!keys.contains(key), qPrintable(key + QStringLiteral(" appears twice")));
            keys.insert(key);
            QFile::remove(path);
            UserDefaults defaults(path);

            const auto reloaded = [&] { return UserDefaults(path); };
            const auto expectStored = [&](const char *type) {
                QCOMPARE(storedEntry(path, entry.key).value(QLatin1String("type")).toString(),
                         QLatin1String(type));
            };

            if constexpr (is<Entry, BoolPreference>) {
                QCOMPARE(entry.read(defaults), entry.fallback);
                defaults.setString(key, QStringLiteral("true"));
                QCOMPARE(entry.read(defaults), entry.fallback);
                entry.write(defaults, !entry.fallback);
                expectStored("bool");
                QCOMPARE(entry.read(reloaded()), !entry.fallback);
            } else if constexpr (is<Entry, IntegerPreference>) {
                QCOMPARE(entry.read(defaults), entry.fallback);
                defaults.setString(key, QStringLiteral("7"));
                QCOMPARE(entry.read(defaults), entry.fallback);
                entry.write(defaults, entry.fallback + 1);
                expectStored("integer");
                QCOMPARE(entry.read(reloaded()), entry.fallback + 1);
                if (entry.minimum > std::numeric_limits<qint64>::min()) {
                    entry.write(defaults, entry.minimum - 1);
                    QCOMPARE(entry.read(defaults), entry.minimum);
                }
                if (entry.maximum < std::numeric_limits<qint64>::max()) {
                    entry.write(defaults, entry.maximum + 1);
                    QCOMPARE(entry.read(defaults), entry.maximum);
                }
            } else if constexpr (is<Entry, DoublePreference>) {
                QCOMPARE(entry.read(defaults), entry.fallback);
                defaults.setString(key, QStringLiteral("2"));
                QCOMPARE(entry.read(defaults), entry.fallback);
                const double inside = (entry.minimum + entry.maximum) / 2;
                entry.write(defaults, inside);
                expectStored("double");
                QCOMPARE(entry.read(reloaded()), inside);
                // A whole number stored as an integer counts too.
                defaults.setInteger(key, qint64(std::ceil(entry.minimum)));
                QCOMPARE(entry.read(defaults), std::ceil(entry.minimum));
                for (const auto &[stored, read] : {std::pair{entry.minimum / 2, entry.minimum},
                                                   std::pair{entry.maximum * 2, entry.maximum},
                                                   std::pair{0.0, entry.fallback},
                                                   std::pair{std::nan(""), entry.fallback},
                                                   std::pair{-std::numeric_limits<double>::infinity(), entry.fallback}}) {
                    entry.write(defaults, stored);
                    QCOMPARE(entry.read(reloaded()), read);
                }
                QVERIFY(entry.controlMinimum <= entry.shownWhenUnset && entry.shownWhenUnset <= entry.controlMaximum);
            } else if constexpr (is<Entry, StringPreference>) {
                QCOMPARE(entry.read(defaults), QString(entry.fallback));
                defaults.setBool(key, true);
                QCOMPARE(entry.read(defaults), QString(entry.fallback));
                QCOMPARE(entry.stored(defaults), std::nullopt);
                const QString other = QStringLiteral("other-than-") + entry.fallback;
                entry.write(defaults, other);
                expectStored("string");
                QCOMPARE(entry.read(reloaded()), other);
            } else if constexpr (is<Entry, DataPreference>) {
                QCOMPARE(entry.read(defaults), std::nullopt);
                defaults.setString(key, QStringLiteral("AAAA"));
                QCOMPARE(entry.read(defaults), std::nullopt);
                const QByteArray bytes("\x00\xff stored", 9);
                entry.write(defaults, bytes);
                expectStored("data");
                QCOMPARE(entry.read(reloaded()), bytes);
                entry.remove(defaults);
                QVERIFY(!entry.isStored(reloaded()));
            } else if constexpr (is<Entry, StringListPreference>) {
                QCOMPARE(entry.read(defaults), QStringList());
                defaults.setString(key, QStringLiteral("a"));
                QCOMPARE(entry.read(defaults), QStringList());
                defaults.setArray(key, QJsonArray{1, QStringLiteral("a"), true, QStringLiteral("b")});
                QCOMPARE(entry.read(defaults), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
                QStringList many;
                for (qsizetype i = 0; i <= entry.maximumCount; ++i)
                    many.append(QString::number(i));
                entry.write(defaults, many);
                expectStored("array");
                QCOMPARE(entry.read(reloaded()), many.first(entry.maximumCount));
                QJsonArray tooMany;
                for (const QString &each : many)
                    tooMany.append(each);
                defaults.setArray(key, tooMany);
                QCOMPARE(entry.read(defaults), many.first(entry.maximumCount));
            } else if constexpr (is<Entry, RetiredPreference>) {
                defaults.setBool(key, true);
                entry.remove(defaults);
                QVERIFY(!reloaded().contains(key));
            } else {
                static_assert(!sizeof(Entry), "a kind of entry the test does not know");
            }
        });
        QVERIFY(entries > 0);
        QCOMPARE(keys.size(), entries);
    }

    // A file written before the table existed reads as it did.
    void anEarlierFileReadsUnchanged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({
            "autoCorrect": {"type": "bool", "value": false},
            "correctionPreviewDuration": {"type": "double", "value": 12},
            "qorvelCloudModel": {"type": "string", "value": "fast"},
            "qorvelOnboardingCompletedVersion": {"type": "integer", "value": 1},
            "chromiumAccessibilityPrewarmApps": {"type": "array", "value": ["org.chromium.Chromium"]}
        })");
        file.close();
        const UserDefaults defaults(path);
        QCOMPARE(Preferences::autoCorrect.read(defaults), false);
        QCOMPARE(Preferences::correctionPreviewDuration.read(defaults), 12.0);
        QCOMPARE(Preferences::cloudModel.read(defaults), QStringLiteral("fast"));
        QCOMPARE(Preferences::onboardingCompletedVersion.read(defaults), qint64(1));
        QCOMPARE(Preferences::chromiumAccessibilityPrewarmApps.read(defaults),
                 QStringList{QStringLiteral("org.chromium.Chromium")});
        QCOMPARE(Preferences::showNotifications.read(defaults), true);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"

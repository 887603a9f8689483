#include "correction/history/QorvelCorrectionHistory.h"

#include "FakeSecretStore.h"
#include "FileModes.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/VirtualTime.h"

#include "core/Preferences.h"
#include "platform/Aead.h"
#include "platform/SecureRandom.h"
#include "platform/linux/LinuxAdapters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString service = QStringLiteral("com.qorvel.app.local-history");
const QString account = QStringLiteral("correction-history-key");

// Random bytes that can be told to fail.
class ScriptedRandom final : public SecureRandom {
public:
    std::optional<QByteArray> bytes(int count) override
    {
        if (failing)
            return std::nullopt;
        return bytesSource.bytes(count);
    }
    bool failing = false;
    FakeSecureRandom bytesSource;
};

int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The pieces a history needs, over a temporary folder and an in-memory keyring.
struct Fixture {
    QTemporaryDir root;
    UserDefaults defaults;
    FakeSecretStore secrets;
    ScriptedRandom random;
    FakeWallClock clock;
    // The real cipher, with nonces of its own.
    FakeSecureRandom nonces;
    const std::unique_ptr<Aead> aead = makeOpenSslAead(nonces);
    QorvelCorrectionHistory history{defaults, secrets, *aead, random, clock,
                                    root.filePath(QStringLiteral("data/Qorvel Test")), service};
    QSignalSpy changes{&history, &QorvelCorrectionHistory::qorvelCorrectionHistoryDidChange};

    QString file() const { return history.historyFilePath(); }
    // The contents of the unreadable histories kept aside, oldest name first.
    QList<QByteArray> keptAside() const
    {
        QList<QByteArray> contents;
        const QDir folder(history.historyDirectoryPath());
        for (const QString &name : folder.entryList({QorvelCorrectionHistory::fileName() + QStringLiteral(".corrupt-*")},
                                                    QDir::Files, QDir::Name))
            contents.append(readAll(folder.filePath(name)));
        return contents;
    }
    std::optional<QByteArray> key() const { return secrets.value(service, account); }

    void append(const QString &original, const QString &corrected = QStringLiteral("corrected"))
    {
        history.append(original, corrected, {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);
        clock.advance(1);
    }

    QStringList storedOriginals()
    {
        QStringList texts;
        for (const QorvelCorrectionHistoryEntry &entry : history.load())
            texts.append(entry.originalText);
        return texts;
    }

    // The decrypted archive, read with the stored key.
    QJsonObject archive() const
    {
        const Aead::Result<QByteArray> opened = aead->open(key().value_or(QByteArray()), readAll(file()));
        if (!std::holds_alternative<QByteArray>(opened))
            return {};
        return QJsonDocument::fromJson(std::get<QByteArray>(opened)).object();
    }

    void writeSealed(const QJsonObject &archive)
    {
        const Aead::Result<QByteArray> sealed =
            aead->seal(key().value(), QJsonDocument(archive).toJson(QJsonDocument::Compact));
        writeAll(file(), std::get<QByteArray>(sealed));
    }

    QByteArray legacyData(int count) const
    {
        QJsonArray entries;
        for (int i = 0; i < count; ++i)
            entries.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                       {"date", 700000000.0 + i},
                                       {"originalText", QStringLiteral("legacy %1").arg(i)},
                                       {"correctedText", QStringLiteral("Legacy %1.").arg(i)}});
        return QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }
};

} // namespace

class TestCorrectionHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstAppendCreatesKeyAndPrivateFile()
    {
        Fixture f;
        QVERIFY(f.history.isEnabled());
        QVERIFY(f.history.load().isEmpty());
        QVERIFY(!f.key());

        f.history.append("helo", "hello", {CloudCorrectionModel::fast, CloudCorrectionModel::veryVeryFast},
                         CorrectionWritingMode::contextual);

        QCOMPARE(f.changes.count(), 1);
        QCOMPARE(f.key()->size(), 32);
        QCOMPARE(modeOf(f.history.historyDirectoryPath()), 0700);
        QCOMPARE(modeOf(f.file()), 0600);

        // nonce + ciphertext + tag, nothing outside the box.
        const QJsonObject archive = f.archive();
        const QByteArray plaintext = QJsonDocument(archive).toJson(QJsonDocument::Compact);
        QCOMPARE(readAll(f.file()).size(), 12 + plaintext.size() + 16);
        QCOMPARE(archive.value("version").toInt(), 1);
        const QJsonObject stored = archive.value("entries").toArray().at(0).toObject();
        QCOMPARE(stored.value("originalText").toString(), QStringLiteral("helo"));
        QCOMPARE(stored.value("cloudModels").toArray(), (QJsonArray{"fast", "very_very_fast"}));
        QCOMPARE(stored.value("writingMode").toString(), QStringLiteral("contextual"));
        // 2026-01-01 12:00 UTC in seconds since 2001-01-01.
        QCOMPARE(stored.value("date").toDouble(), 788961600.0);
        const QString id = stored.value("id").toString();
        QCOMPARE(id, id.toUpper());

        const QList<QorvelCorrectionHistoryEntry> entries = f.history.load();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].id, QUuid::fromString(id));
        QCOMPARE(entries[0].date, f.clock.now());
        QCOMPARE(entries[0].correctedText, QStringLiteral("hello"));
        QCOMPARE(entries[0].writingMode, std::optional<CorrectionWritingMode>(CorrectionWritingMode::contextual));
        QCOMPARE(entries[0].cloudModelLabel(), std::optional<QString>(QStringLiteral("Fast + Very Very Fast")));
    }

    void emptySpeedListIsLeftOut()
    {
        Fixture f;
        f.history.append("a", "b", {}, CorrectionWritingMode::proofread);
        QVERIFY(!f.archive().value("entries").toArray().at(0).toObject().contains("cloudModels"));
        const QorvelCorrectionHistoryEntry entry = f.history.load().value(0);
        QVERIFY(!entry.cloudModels);
        QVERIFY(!entry.cloudModelLabel());
    }

    // A correction told again under its entry (landed late, or retried from the kept result) stays
    // one entry; once it is gone (the history cleared), it is kept again.
    void entryOfTheSameIdentityIsKeptOnce()
    {
        Fixture f;
        const QUuid entry = QUuid::createUuid();
        QVERIFY(f.history.append("teh", "the", {}, CorrectionWritingMode::proofread, entry));
        f.append("other");
        QVERIFY(f.history.append("teh", "the", {}, CorrectionWritingMode::proofread, entry));
        QCOMPARE(f.storedOriginals(), (QStringList{"other", "teh"}));
        QCOMPARE(f.history.load().value(1).id, entry);
        QCOMPARE(f.changes.count(), 2);

        f.history.clear();
        QVERIFY(f.history.append("teh", "the", {}, CorrectionWritingMode::proofread, entry));
        QCOMPARE(f.storedOriginals(), QStringList{"teh"});
        f.history.setEnabled(false);
        QVERIFY(!f.history.append("teh", "the", {}, CorrectionWritingMode::proofread, entry));
    }

    void keepsTheNewest100()
    {
        Fixture f;
        for (int i = 1; i <= 101; ++i)
            f.append(QString::number(i));
        QCOMPARE(f.changes.count(), 101);
        QCOMPARE(f.archive().value("entries").toArray().size(), 100);
        const QStringList stored = f.storedOriginals();
        QCOMPARE(stored.size(), 100);
        QCOMPARE(stored.first(), QStringLiteral("101"));
        QCOMPARE(stored.last(), QStringLiteral("2"));
    }

    // A huge correction (a whole document selected, or a service gone wrong) is kept as its
    // beginning; the texts around the bound are kept whole or cut at a character, never inside one.
    void longTextsAreKeptAsTheirBeginning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const int bound = QorvelCorrectionHistory::maximumTextLength;
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("at the bound") << QString(bound, u'a') << QString(bound, u'a');
        QTest::newRow("one over") << QString(bound + 1, u'a') << QString(bound - 1, u'a') + ellipsis;
        QTest::newRow("50 MB") << QString(50'000'000, u'a') << QString(bound - 1, u'a') + ellipsis;
        // An emoji of two UTF-16 units across the cut is left out whole.
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pair across the cut")
            << QString(bound - 2, u'a') + emoji + QStringLiteral("bc") << QString(bound - 2, u'a') + ellipsis;
    }
    void longTextsAreKeptAsTheirBeginning()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        Fixture f;
        f.history.append(text, text, {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);
        const auto entries = f.history.load();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().originalText, kept);
        QCOMPARE(entries.first().correctedText, kept);
    }

    // The file holds at most its byte bound: once the largest kept texts fill it, the oldest entries
    // fall off before the 100th; a file written before the bounds held is read back bounded.
    void archiveStaysWithinItsBound()
    {
        Fixture f;
        const QString large(QorvelCorrectionHistory::maximumTextLength, QChar(0x20AC)); // 3 bytes each in UTF-8
        for (int i = 0; i < 75; ++i)
            f.history.append(large, large, {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);
        const QByteArray file = readAll(f.file());
        QVERIFY2(file.size() <= QorvelCorrectionHistory::maximumArchiveBytes + 64, QByteArray::number(file.size()));
        const int kept = f.archive().value("entries").toArray().size();
        QVERIFY2(kept > 60 && kept < 75, QByteArray::number(kept));

        QJsonArray entries{QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                       {"date", 700000000.0},
                                       {"originalText", QString(300'000, u'x')},
                                       {"correctedText", QString(300'000, u'y')}}};
        f.writeSealed(QJsonObject{{"version", 1}, {"entries", entries}});
        const auto loaded = f.history.load();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().originalText.size(), QorvelCorrectionHistory::maximumTextLength);
        QCOMPARE(loaded.first().correctedText.size(), QorvelCorrectionHistory::maximumTextLength);
    }

    void unreadableFileIsKeptThenReplaced_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("ciphertext byte flipped") << 0;
        QTest::newRow("tag byte flipped") << 1;
        QTest::newRow("shorter than nonce and tag") << 2;
        QTest::newRow("empty file") << 3;
    }

    void unreadableFileIsKeptThenReplaced()
    {
        QFETCH(int, damage);
        Fixture f;
        f.append("first");
        const QByteArray key = f.key().value();
        QByteArray box = readAll(f.file());
        switch (damage) {
        case 0: box[14] = char(box[14] ^ 0x01); break;
        case 1: box[box.size() - 1] = char(box[box.size() - 1] ^ 0x80); break;
        case 2: box.truncate(27); break;
        default: box.clear(); break;
        }
        writeAll(f.file(), box);

        QTest::ignoreMessage(QtCriticalMsg, "Unable to decrypt local correction history: authentication failure");
        QVERIFY(f.history.load().isEmpty());
        QCOMPARE(readAll(f.file()), box); // reading never repairs

        // The present key cannot open it: the next append keeps it aside and starts anew, under the same key.
        f.append("second");
        QCOMPARE(f.storedOriginals(), QStringList{"second"});
        QCOMPARE(f.key().value(), key);
        QCOMPARE(f.keptAside(), QList<QByteArray>{box});

        // Clearing removes what was kept aside as well.
        f.history.clear();
        QVERIFY(f.keptAside().isEmpty());
    }

    // When the unreadable file cannot be moved aside, nothing replaces it.
    void unreadableFileThatCannotBeMovedStays()
    {
        if (!honourFileModes())
            QSKIP("file modes cannot be made to apply here");
        Fixture f;
        f.append("first");
        f.secrets.remove(service, account);
        const QByteArray box = readAll(f.file());
        const QByteArray folder = QFile::encodeName(f.history.historyDirectoryPath());
        QCOMPARE(::chmod(folder.constData(), 0500), 0);
        f.changes.clear();
        f.append("second");
        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        QCOMPARE(readAll(f.file()), box);
        QVERIFY(f.keptAside().isEmpty());
        QCOMPARE(f.changes.count(), 0);
    }

    void lockedKeyringLosesNothing()
    {
        Fixture f;
        f.append("one");
        f.append("two");
        const QByteArray file = readAll(f.file());
        const QByteArray key = f.key().value();
        f.changes.clear();
        f.secrets.putCalls = f.secrets.removeCalls = 0;

        f.secrets.setLocked(true);
        QVERIFY(f.history.load().isEmpty());
        f.append("three");

        QCOMPARE(readAll(f.file()), file);
        QCOMPARE(f.changes.count(), 0);
        QCOMPARE(f.secrets.putCalls, 0);
        QCOMPARE(f.secrets.removeCalls, 0);

        f.secrets.setLocked(false);
        QCOMPARE(f.key().value(), key);
        QCOMPARE(f.storedOriginals(), (QStringList{"two", "one"}));
    }

    void lockedKeyringOnFirstAppendCreatesNoKey()
    {
        Fixture f;
        f.secrets.getError = QStringLiteral("The keyring is locked");
        f.append("one");
        QCOMPARE(f.secrets.putCalls, 0);
        QCOMPARE(f.secrets.removeCalls, 0);
        QVERIFY(!QFile::exists(f.file()));
        QCOMPARE(f.changes.count(), 0);
    }

    void refusedNewKeyWritesNothing_data()
    {
        QTest::addColumn<bool>("randomFails");
        QTest::newRow("keyring refuses the item") << false;
        QTest::newRow("no random bytes") << true;
    }

    void refusedNewKeyWritesNothing()
    {
        QFETCH(bool, randomFails);
        Fixture f;
        f.random.failing = randomFails;
        if (!randomFails)
            f.secrets.putError = QStringLiteral("refused");
        f.append("one");
        QVERIFY(!QFile::exists(f.file()));
        QVERIFY(!f.key());
        QCOMPARE(f.changes.count(), 0);
    }

    void absentKeyGetsANewKey()
    {
        Fixture f;
        f.append("old");
        const QByteArray oldKey = f.key().value();
        f.secrets.remove(service, account);

        QTest::ignoreMessage(QtCriticalMsg,
                             "Unable to load encrypted correction history because its Keychain key is unavailable");
        QVERIFY(f.history.load().isEmpty());
        QVERIFY(QFile::exists(f.file()));

        // Without its key the old file can never be opened again: it is kept aside, and a new key
        // and a new file follow.
        const QByteArray oldFile = readAll(f.file());
        f.append("new");
        QCOMPARE(f.key()->size(), 32);
        QVERIFY(f.key().value() != oldKey);
        QCOMPARE(f.storedOriginals(), QStringList{"new"});
        QCOMPARE(f.keptAside(), QList<QByteArray>{oldFile});
    }

    void keyOfWrongLengthIsReplaced()
    {
        Fixture f;
        f.append("old");
        f.secrets.setValue(service, account, QByteArray(16, 'k'));
        QVERIFY(f.history.load().isEmpty());
        f.append("new");
        QCOMPARE(f.key()->size(), 32);
        QCOMPARE(f.storedOriginals(), QStringList{"new"});
    }

    void unsupportedVersionIsReplacedByVersion1()
    {
        Fixture f;
        f.append("v1");
        QJsonObject archive = f.archive();
        archive["version"] = 2;
        f.writeSealed(archive);

        QTest::ignoreMessage(QtCriticalMsg, "Unsupported encrypted correction history version");
        QVERIFY(f.history.load().isEmpty());
        f.append("again");
        QCOMPARE(f.archive().value("version").toInt(), 1);
        QCOMPARE(f.storedOriginals(), QStringList{"again"});
    }

    void disablingRemovesEverything()
    {
        Fixture f;
        f.append("one");
        f.defaults.setData(QString(Preferences::legacyCorrectionHistory.key), f.legacyData(1));
        f.changes.clear();

        f.history.setEnabled(false);
        QCOMPARE(f.changes.count(), 1);
        QVERIFY(!f.history.isEnabled());
        QVERIFY(!QFile::exists(f.file()));
        QVERIFY(!f.key());
        QVERIFY(!f.defaults.contains(QString(Preferences::legacyCorrectionHistory.key)));
        // Told, so that nobody is sent to the history for it.
        QVERIFY(!f.history.append("while off", "corrected", {}, CorrectionWritingMode::proofread));
        QVERIFY(f.history.load().isEmpty());
        QVERIFY(!QFile::exists(f.file()));
        QCOMPARE(f.changes.count(), 1);

        f.history.setEnabled(true);
        QCOMPARE(f.changes.count(), 2);
        QVERIFY(f.history.load().isEmpty());
        QVERIFY(f.history.append("on again", "corrected", {}, CorrectionWritingMode::proofread));
    }

    void clearRemovesEverythingAndNextAppendMakesANewKey()
    {
        Fixture f;
        f.append("one");
        const QByteArray oldKey = f.key().value();
        f.history.clear();
        QCOMPARE(f.changes.count(), 2);
        QVERIFY(!QFile::exists(f.file()));
        QVERIFY(!f.key());
        f.append("two");
        QVERIFY(f.key().value() != oldKey);
        QCOMPARE(f.storedOriginals(), QStringList{"two"});
    }

    void legacyHistoryIsMigrated()
    {
        Fixture f;
        f.defaults.setData(QString(Preferences::legacyCorrectionHistory.key), f.legacyData(150));
        const QList<QorvelCorrectionHistoryEntry> entries = f.history.load();
        QCOMPARE(entries.size(), 100);
        QCOMPARE(entries.first().originalText, QStringLiteral("legacy 0"));
        QVERIFY(!entries.first().cloudModels && !entries.first().writingMode);
        QCOMPARE(f.archive().value("entries").toArray().size(), 100);
        QVERIFY(!f.defaults.contains(QString(Preferences::legacyCorrectionHistory.key)));
    }

    void undecodableLegacyHistoryStays()
    {
        Fixture f;
        f.defaults.setData(QString(Preferences::legacyCorrectionHistory.key), "not json");
        QVERIFY(f.history.load().isEmpty());
        QCOMPARE(f.defaults.data(QString(Preferences::legacyCorrectionHistory.key)), std::optional<QByteArray>("not json"));
        QVERIFY(!QFile::exists(f.file()));
    }

    void lockedKeyringDuringMigrationKeepsLegacyHistory()
    {
        Fixture f;
        const QByteArray legacy = f.legacyData(3);
        f.defaults.setData(QString(Preferences::legacyCorrectionHistory.key), legacy);
        f.secrets.getError = QStringLiteral("The keyring is locked");
        f.append("new");
        QCOMPARE(f.defaults.data(QString(Preferences::legacyCorrectionHistory.key)), std::optional<QByteArray>(legacy));
        QVERIFY(!QFile::exists(f.file()));

        f.secrets.getError.reset();
        f.append("newer");
        const QStringList stored = f.storedOriginals();
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.first(), QStringLiteral("newer"));
    }

    void entryDecoding_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        const QJsonObject base{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                               {"date", 1.5},
                               {"originalText", "a"},
                               {"correctedText", "b"}};
        auto with = [&](const char *key, const QJsonValue &value) {
            QJsonObject json = base;
            json.insert(key, value);
            return json;
        };
        auto without = [&](const char *key) {
            QJsonObject json = base;
            json.remove(key);
            return json;
        };
        QTest::newRow("required keys only") << base << true;
        QTest::newRow("lower-case id") << with("id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f") << true;
        QTest::newRow("null speeds read as absent") << with("cloudModels", QJsonValue::Null) << true;
        QTest::newRow("unknown key ignored") << with("extra", 1) << true;
        QTest::newRow("missing date") << without("date") << false;
        QTest::newRow("missing corrected text") << without("correctedText") << false;
        QTest::newRow("id not a UUID") << with("id", "nope") << false;
        QTest::newRow("date as text") << with("date", "2024-01-01") << false;
        QTest::newRow("unknown speed") << with("cloudModels", QJsonArray{"fast", "turbo"}) << false;
        QTest::newRow("unknown mode") << with("writingMode", "formal") << false;
    }

    void entryDecoding()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        const std::optional<QorvelCorrectionHistoryEntry> entry = QorvelCorrectionHistoryEntry::fromJson(json);
        QCOMPARE(entry.has_value(), valid);
        if (entry)
            QCOMPARE(QorvelCorrectionHistoryEntry::fromJson(entry->toJson()), entry);
    }
};

QTEST_GUILESS_MAIN(TestCorrectionHistory)
#include "tst_correction_history.moc"

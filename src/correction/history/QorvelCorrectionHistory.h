#pragma once

#include "model/CloudCorrectionModel.h"
#include "model/CorrectionWritingMode.h"
#include "model/QorvelCorrectionHistoryEntry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace qorvel {

class Aead;
class SecretStore;
class SecureRandom;
class UserDefaults;
class WallClock;

// The last corrections pasted into applications, kept on this computer only: one file sealed with
// AES-256-GCM under a random key that lives in the user's keyring. Nothing is cached: every read
// opens the file afresh and every change rewrites it whole. Main thread only; all work is synchronous.
class QorvelCorrectionHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumEntries = 100;
    // A text longer than this (UTF-16 units) keeps its beginning, ended by an ellipsis: the history
    // shows what was changed, and no entry may grow large enough to stall the window that lists it.
    static constexpr int maximumTextLength = 10000;
    // The archive's JSON stays within this many bytes; the oldest entries fall off first.
    static constexpr qsizetype maximumArchiveBytes = 4 * 1024 * 1024;
    // `text`, cut to `maximumTextLength` at a character boundary and ended by "…" when it was longer.
    static QString keptText(const QString &text);
    static constexpr int keySize = 32;

    // `historyDirectory` holds the history file; `keychainService` names the key's keyring item.
    QorvelCorrectionHistory(UserDefaults &defaults, SecretStore &secrets, Aead &aead, SecureRandom &random,
                            WallClock &clock, QString historyDirectory, QString keychainService,
                            QObject *parent = nullptr);

    // The application's history: Application Support of the running build, its keyring service.
    static QorvelCorrectionHistory &shared();

    static QString fileName() { return QStringLiteral("correction-history.encrypted"); }
    static QString keychainAccount() { return QStringLiteral("correction-history-key"); }

    QString historyDirectoryPath() const { return m_directory; }
    QString historyFilePath() const;
    QString keychainService() const { return m_service; }

    // On unless the user turned saving off.
    bool isEnabled() const;
    // The stored entries, newest first, at most 100; empty on any problem.
    QList<QorvelCorrectionHistoryEntry> load();
    // Adds a correction as the newest entry; true once stored. Failures are logged and the entry is
    // dropped; with saving off nothing is kept. `entryID`: the entry's identity, for a correction that
    // may be told more than once (not placed, then retried); true without a change when an entry of
    // that identity is already kept.
    bool append(const QString &originalText, const QString &correctedText,
                const QList<CloudCorrectionModel> &cloudModels, CorrectionWritingMode writingMode,
                const std::optional<QUuid> &entryID = std::nullopt);
    // Off deletes the file, the key and any plain-text history; on migrates a plain-text history.
    void setEnabled(bool enabled);
    void clear();

Q_SIGNALS:
    // After a stored append, every setEnabled and every clear.
    void qorvelCorrectionHistoryDidChange();

private:
    struct LoadOutcome {
        enum class Status {
            Loaded,      // entries read (or none stored): an append may build on them
            Replaceable, // the file can never be opened with what the keyring holds: an append replaces it
            Failed,      // the file or the keyring could not be read now: an append must not touch the file
        };
        Status status = Status::Loaded;
        QList<QorvelCorrectionHistoryEntry> entries;
        // The 32-byte key that was read, when one was.
        std::optional<QByteArray> key;
    };

    LoadOutcome loadOutcome();
    LoadOutcome migrateLegacyHistory();
    // Moves a history file that can never be opened out of the way, so that a new one does not
    // replace it. False when it had to stay where it is.
    bool setUnreadableHistoryAside();
    bool persist(QList<QorvelCorrectionHistoryEntry> entries, std::optional<QByteArray> knownKey = std::nullopt);
    QByteArray loadOrCreateKeyData();
    void removeStoredHistory();
    void removeEncryptedArchive();
    void deleteKeychainKey();
    void notifyChange();

    UserDefaults &m_defaults;
    SecretStore &m_secrets;
    Aead &m_aead;
    SecureRandom &m_random;
    WallClock &m_clock;
    QString m_directory;
    QString m_service;
};

} // namespace qorvel

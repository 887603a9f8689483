#include "correction/history/QorvelCorrectionHistory.h"

#include "core/AtomicFile.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/UserDefaults.h"
#include "platform/Aead.h"
#include "platform/SecretStore.h"
#include "platform/SecureRandom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvel {

namespace {

const QLoggingCategory &category()
{
    return logCategory("CorrectionHistory");
}

// Why the history could not be saved; the description is logged, never shown.
class CorrectionHistoryStorageError {
public:
    explicit CorrectionHistoryStorageError(QString description) : m_description(std::move(description)) {}
    const QString &description() const { return m_description; }

    static CorrectionHistoryStorageError keychainReadFailed(const QString &reason)
    {
        return CorrectionHistoryStorageError(QStringLiteral("keychain read failed: %1").arg(reason));
    }
    static CorrectionHistoryStorageError keyGenerationFailed()
    {
        return CorrectionHistoryStorageError(QStringLiteral("key generation failed"));
    }
    static CorrectionHistoryStorageError keychainWriteFailed(const QString &reason)
    {
        return CorrectionHistoryStorageError(QStringLiteral("keychain write failed: %1").arg(reason));
    }
    static CorrectionHistoryStorageError encryptionFailed(const QString &reason)
    {
        return CorrectionHistoryStorageError(QStringLiteral("encryption failed: %1").arg(reason));
    }
    static CorrectionHistoryStorageError file(const FileError &error)
    {
        return CorrectionHistoryStorageError(error.describe());
    }

private:
    QString m_description;
};

// Key material leaves memory as soon as an operation is done with it.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        bytes.fill('\0');
    bytes.clear();
}

// The newest 100 entries, each text within its bound (a file written before the bounds held them
// may have larger ones).
QList<QorvelCorrectionHistoryEntry> firstEntries(QList<QorvelCorrectionHistoryEntry> entries)
{
    if (entries.size() > QorvelCorrectionHistory::maximumEntries)
        entries.resize(QorvelCorrectionHistory::maximumEntries);
    for (QorvelCorrectionHistoryEntry &entry : entries) {
        entry.originalText = QorvelCorrectionHistory::keptText(entry.originalText);
        entry.correctedText = QorvelCorrectionHistory::keptText(entry.correctedText);
    }
    return entries;
}

// The decoded archive: none when it is not an object with "version" and a decodable "entries" array.
struct Archive {
    qint64 version = 0;
    QList<QorvelCorrectionHistoryEntry> entries;
};

std::optional<Archive> decodeArchive(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the archive is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (!version.isDouble() || version.toDouble() != double(qint64(version.toDouble())) || !entries.isArray()) {
        *error = QStringLiteral("the archive lacks its version or entries");
        return std::nullopt;
    }
    Archive archive;
    archive.version = qint64(version.toDouble());
    for (const QJsonValue &value : entries.toArray()) {
        std::optional<QorvelCorrectionHistoryEntry> entry =
            value.isObject() ? QorvelCorrectionHistoryEntry::fromJson(value.toObject()) : std::nullopt;
        if (!entry) {
            *error = QStringLiteral("an entry could not be decoded");
            return std::nullopt;
        }
        archive.entries.append(std::move(*entry));
    }
    return archive;
}

// The archive of the newest entries that fit within its byte bound (the newest one always does:
// its texts are bounded).
QByteArray encodeArchive(const QList<QorvelCorrectionHistoryEntry> &entries)
{
    QJsonArray array;
    qsizetype bytes = 0;
    for (const QorvelCorrectionHistoryEntry &entry : entries) {
        const QJsonObject object = entry.toJson();
        bytes += QJsonDocument(object).toJson(QJsonDocument::Compact).size() + 1;
        if (!array.isEmpty() && bytes > QorvelCorrectionHistory::maximumArchiveBytes)
            break;
        array.append(object);
    }
    const QJsonObject archive{{QStringLiteral("version"), 1}, {QStringLiteral("entries"), array}};
    return QJsonDocument(archive).toJson(QJsonDocument::Compact);
}

} // namespace

QorvelCorrectionHistory::QorvelCorrectionHistory(UserDefaults &defaults, SecretStore &secrets, Aead &aead,
                                                 SecureRandom &random, WallClock &clock, QString historyDirectory,
                                                 QString keychainService, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_secrets(secrets)
    , m_aead(aead)
    , m_random(random)
    , m_clock(clock)
    , m_directory(std::move(historyDirectory))
    , m_service(std::move(keychainService))
{
}

QString QorvelCorrectionHistory::keptText(const QString &text)
{
    if (text.size() <= maximumTextLength)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(maximumTextLength - 1);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(qMax<qsizetype>(0, finder.position())) + QChar(0x2026);
}

QString QorvelCorrectionHistory::historyFilePath() const
{
    return QDir(m_directory).filePath(fileName());
}

bool QorvelCorrectionHistory::isEnabled() const
{
    return Preferences::saveCorrectionHistory.read(m_defaults);
}

QList<QorvelCorrectionHistoryEntry> QorvelCorrectionHistory::load()
{
    LoadOutcome outcome = loadOutcome();
    if (outcome.key)
        wipe(*outcome.key);
    return outcome.status == LoadOutcome::Status::Loaded ? outcome.entries : QList<QorvelCorrectionHistoryEntry>{};
}

QorvelCorrectionHistory::LoadOutcome QorvelCorrectionHistory::loadOutcome()
{
    using Status = LoadOutcome::Status;
    if (!isEnabled()) {
        removeStoredHistory();
        return {};
    }

    const QByteArray path = QFile::encodeName(historyFilePath());
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return migrateLegacyHistory();
        const QString reason = FileError::fromErrno(errno).describe();
        qCCritical(category()).noquote() << "Unable to decrypt local correction history:" << reason;
        return {Status::Failed, {}, std::nullopt};
    }

    QFile file(historyFilePath());
    QByteArray box;
    if (!file.open(QIODevice::ReadOnly) || (box = file.readAll(), file.error() != QFileDevice::NoError)) {
        qCCritical(category()).noquote() << "Unable to decrypt local correction history:" << file.errorString();
        return {Status::Failed, {}, std::nullopt};
    }

    // Reading never creates a key.
    const SecretStore::Lookup lookup = m_secrets.get(m_service, keychainAccount());
    if (lookup.status != SecretStore::Lookup::Status::Found) {
        qCCritical(category()) << "Unable to load encrypted correction history because its Keychain key is unavailable";
        if (lookup.status == SecretStore::Lookup::Status::Error) {
            // A locked keyring or a missing Secret Service may answer later with the very key.
            qCWarning(category()).noquote() << "Keyring error:" << lookup.error;
            return {Status::Failed, {}, std::nullopt};
        }
        // Without its key the file can never be opened again.
        return {Status::Replaceable, {}, std::nullopt};
    }

    QByteArray key = lookup.value;
    const Aead::Result<QByteArray> opened = m_aead.open(key, box);
    if (const auto *error = std::get_if<Aead::Error>(&opened)) {
        qCCritical(category()).noquote() << "Unable to decrypt local correction history:" << error->describe();
        const bool permanent =
            error->kind == Aead::Error::Kind::AuthenticationFailed || error->kind == Aead::Error::Kind::InvalidKey;
        std::optional<QByteArray> usableKey;
        if (key.size() == keySize)
            usableKey = key;
        wipe(key);
        return {permanent ? Status::Replaceable : Status::Failed, {}, usableKey};
    }

    QString decodeError;
    const std::optional<Archive> archive = decodeArchive(std::get<QByteArray>(opened), &decodeError);
    if (!archive) {
        qCCritical(category()).noquote() << "Unable to decrypt local correction history:" << decodeError;
        return {Status::Replaceable, {}, key};
    }
    if (archive->version != 1) {
        qCCritical(category()) << "Unsupported encrypted correction history version";
        return {Status::Replaceable, {}, key};
    }
    return {Status::Loaded, firstEntries(archive->entries), key};
}

QorvelCorrectionHistory::LoadOutcome QorvelCorrectionHistory::migrateLegacyHistory()
{
    using Status = LoadOutcome::Status;
    const std::optional<QByteArray> data = Preferences::legacyCorrectionHistory.read(m_defaults);
    if (!data)
        return {};

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    QList<QorvelCorrectionHistoryEntry> entries;
    QString failure;
    if (parseError.error != QJsonParseError::NoError)
        failure = parseError.errorString();
    else if (!document.isArray())
        failure = QStringLiteral("not an array of entries");
    else {
        for (const QJsonValue &value : document.array()) {
            const QJsonObject object = value.toObject();
            QorvelCorrectionHistoryEntry entry;
            const QJsonValue id = object.value(QStringLiteral("id"));
            const QJsonValue date = object.value(QStringLiteral("date"));
            const QJsonValue original = object.value(QStringLiteral("originalText"));
            const QJsonValue corrected = object.value(QStringLiteral("correctedText"));
            const std::optional<QUuid> uuid =
                id.isString() ? QorvelCorrectionHistoryEntry::uuidFromString(id.toString()) : std::nullopt;
            const std::optional<QDateTime> when =
                date.isDouble() ? QorvelCorrectionHistoryEntry::dateFromReferenceSeconds(date.toDouble()) : std::nullopt;
            if (!value.isObject() || !uuid || !when || !original.isString() || !corrected.isString()) {
                failure = QStringLiteral("an entry could not be decoded");
                break;
            }
            entries.append({*uuid, *when, original.toString(), corrected.toString(), std::nullopt, std::nullopt});
        }
    }
    if (!failure.isEmpty()) {
        // The plain-text history stays for a later attempt.
        qCCritical(category()).noquote() << "Unable to migrate legacy correction history:" << failure;
        return {};
    }

    if (entries.isEmpty()) {
        Preferences::legacyCorrectionHistory.remove(m_defaults);
        return {};
    }
    if (!persist(entries)) {
        // The legacy data stays; an append must not replace it with its own entry alone.
        return {Status::Failed, {}, std::nullopt};
    }
    qCInfo(category()) << "Migrated local correction history to encrypted storage";
    return {Status::Loaded, firstEntries(entries), std::nullopt};
}

bool QorvelCorrectionHistory::append(const QString &originalText, const QString &correctedText,
                                     const QList<CloudCorrectionModel> &cloudModels,
                                     CorrectionWritingMode writingMode, const std::optional<QUuid> &entryID)
{
    if (!isEnabled())
        return false;

    QorvelCorrectionHistoryEntry entry{entryID.value_or(QUuid::createUuid()), m_clock.now(), keptText(originalText),
                                       keptText(correctedText), std::nullopt, writingMode};
    if (!cloudModels.isEmpty())
        entry.cloudModels = cloudModels;

    LoadOutcome outcome = loadOutcome();
    if (outcome.status == LoadOutcome::Status::Failed) {
        // Writing now would replace a history that is merely unreadable for the moment.
        qCCritical(category()) << "Unable to save encrypted correction history: the stored history could not be read";
        return false;
    }
    const auto alreadyKept = [&entry](const QorvelCorrectionHistoryEntry &kept) { return kept.id == entry.id; };
    if (outcome.status == LoadOutcome::Status::Loaded && entryID
        && std::any_of(outcome.entries.cbegin(), outcome.entries.cend(), alreadyKept)) {
        if (outcome.key)
            wipe(*outcome.key);
        return true;
    }
    if (outcome.status == LoadOutcome::Status::Replaceable && !setUnreadableHistoryAside()) {
        if (outcome.key)
            wipe(*outcome.key);
        return false;
    }
    QList<QorvelCorrectionHistoryEntry> entries{std::move(entry)};
    entries.append(outcome.entries);
    const bool stored = persist(firstEntries(std::move(entries)), outcome.key);
    if (outcome.key)
        wipe(*outcome.key);
    if (stored)
        notifyChange();
    return stored;
}

bool QorvelCorrectionHistory::setUnreadableHistoryAside()
{
    const auto aside = setFileAside(historyFilePath(), m_clock.now());
    if (const auto *path = std::get_if<QString>(&aside)) {
        qCWarning(category()).noquote() << "The local correction history could not be opened; kept aside as"
                                        << QFileInfo(*path).fileName() << "before a new one is started";
        return true;
    }
    const FileError &error = std::get<FileError>(aside);
    if (error.code == ENOENT)
        return true; // gone meanwhile: nothing to keep
    qCCritical(category()).noquote()
        << "Unable to save encrypted correction history: the unreadable history could not be kept aside:"
        << error.describe();
    return false;
}

bool QorvelCorrectionHistory::persist(QList<QorvelCorrectionHistoryEntry> entries, std::optional<QByteArray> knownKey)
{
    if (entries.isEmpty()) {
        removeEncryptedArchive();
        return true;
    }
    entries = firstEntries(std::move(entries));

    QByteArray key;
    try {
        QByteArray plaintext = encodeArchive(entries);
        key = knownKey && knownKey->size() == keySize ? *knownKey : loadOrCreateKeyData();
        const Aead::Result<QByteArray> sealed = m_aead.seal(key, plaintext);
        wipe(key);
        wipe(plaintext);
        if (const auto *error = std::get_if<Aead::Error>(&sealed))
            throw CorrectionHistoryStorageError::encryptionFailed(error->describe());
        if (const std::optional<FileError> error = ensurePrivateDirectory(m_directory))
            throw CorrectionHistoryStorageError::file(*error);
        if (const std::optional<FileError> error = writeFileAtomically(historyFilePath(), std::get<QByteArray>(sealed)))
            throw CorrectionHistoryStorageError::file(*error);
    } catch (const CorrectionHistoryStorageError &error) {
        wipe(key);
        qCCritical(category()).noquote() << "Unable to save encrypted correction history:" << error.description();
        return false;
    }
    // The atomic write already gives the file mode 0600.
    if (Preferences::legacyCorrectionHistory.isStored(m_defaults))
        Preferences::legacyCorrectionHistory.remove(m_defaults);
    return true;
}

QByteArray QorvelCorrectionHistory::loadOrCreateKeyData()
{
    const SecretStore::Lookup lookup = m_secrets.get(m_service, keychainAccount());
    switch (lookup.status) {
    case SecretStore::Lookup::Status::Error:
        // Only a keyring that says the key is absent gets a new one: replacing a key that is merely
        // locked away would make the stored history unreadable for good.
        throw CorrectionHistoryStorageError::keychainReadFailed(lookup.error);
    case SecretStore::Lookup::Status::Found:
        if (lookup.value.size() == keySize)
            return lookup.value;
        // A key of another length can open nothing; it is replaced.
        if (const std::optional<QString> error = m_secrets.remove(m_service, keychainAccount()))
            throw CorrectionHistoryStorageError::keychainWriteFailed(*error);
        break;
    case SecretStore::Lookup::Status::Absent:
        break;
    }

    std::optional<QByteArray> key = m_random.bytes(keySize);
    if (!key || key->size() != keySize)
        throw CorrectionHistoryStorageError::keyGenerationFailed();
    if (const std::optional<QString> error = m_secrets.put(m_service, keychainAccount(), *key)) {
        wipe(*key);
        throw CorrectionHistoryStorageError::keychainWriteFailed(*error);
    }
    return *key;
}

void QorvelCorrectionHistory::setEnabled(bool enabled)
{
    Preferences::saveCorrectionHistory.write(m_defaults, enabled);
    if (!enabled)
        removeStoredHistory();
    else
        migrateLegacyHistory();
    notifyChange();
}

void QorvelCorrectionHistory::clear()
{
    removeStoredHistory();
    notifyChange();
}

void QorvelCorrectionHistory::removeStoredHistory()
{
    if (Preferences::legacyCorrectionHistory.isStored(m_defaults))
        Preferences::legacyCorrectionHistory.remove(m_defaults);
    removeEncryptedArchive();
    deleteKeychainKey();
}

void QorvelCorrectionHistory::removeEncryptedArchive()
{
    const QByteArray path = QFile::encodeName(historyFilePath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        qCCritical(category()).noquote() << "Unable to delete encrypted correction history:"
                                         << FileError::fromErrno(errno).describe();
    }
    // Unreadable histories kept aside are history too: clearing or switching history off removes them.
    const QDir folder(historyDirectoryPath());
    for (const QString &name : folder.entryList({fileName() + QStringLiteral(".corrupt-*")}, QDir::Files | QDir::Hidden)) {
        const QByteArray aside = QFile::encodeName(folder.filePath(name));
        if (::unlink(aside.constData()) != 0 && errno != ENOENT)
            qCCritical(category()).noquote() << "Unable to delete a correction history kept aside:"
                                             << FileError::fromErrno(errno).describe();
    }
}

void QorvelCorrectionHistory::deleteKeychainKey()
{
    if (const std::optional<QString> error = m_secrets.remove(m_service, keychainAccount()))
        qCWarning(category()).noquote() << "Unable to delete the correction history key:" << *error;
}

void QorvelCorrectionHistory::notifyChange()
{
    Q_EMIT qorvelCorrectionHistoryDidChange();
}

} // namespace qorvel

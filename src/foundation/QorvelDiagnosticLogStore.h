#pragma once

#include "core/AtomicFile.h"
#include "foundation/QorvelDiagnosticRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

namespace qorvel {

// Why the diagnostics log could not be read or written. Carries the file-system cause so that an
// export failure can be told apart (permission, full disk, missing folder).
class QorvelDiagnosticLogError : public std::exception {
public:
    enum class Operation { readLog, writeLog, writeExport };

    QorvelDiagnosticLogError(Operation operation, FileError file) : m_operation(operation), m_file(file) {}

    Operation operation() const { return m_operation; }
    const FileError &file() const { return m_file; }
    const char *what() const noexcept override { return "diagnostic log file error"; }

private:
    Operation m_operation;
    FileError m_file;
};

struct QorvelOperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    // The running kernel's release (the system version of a Linux desktop), read from uname.
    static QorvelOperatingSystemVersion current();
    // The first three numbers of a release text such as "6.1.0-18-amd64"; missing parts are 0.
    static QorvelOperatingSystemVersion parse(const QString &release);
};

// The on-disk diagnostics log: "qorvel-diagnostics.jsonl", one record per line, oldest first, at
// most `maximumRecords`, rewritten atomically (0600 in a 0700 folder) on every append. The file is
// the only state. Not thread-safe: its owner uses it from one serial queue.
class QorvelDiagnosticLogStore {
public:
    static inline const QString fileName = QStringLiteral("qorvel-diagnostics.jsonl");
    static inline const QString labelCharacters = QStringLiteral("abcdefghijklmnopqrstuvwxyz_");
    static inline const QString rangeCharacters = QStringLiteral("abcdefghijklmnopqrstuvwxyz_0123456789");
    static inline const QString bundleIdentifierCharacters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_");
    static constexpr qint64 maximumDurationMS = 600000;

    QorvelDiagnosticLogStore(const QString &directory, const QString &appVersion, const QString &appBuild,
                             QorvelOperatingSystemVersion operatingSystemVersion, int maximumRecords = 500);

    QString logPath;
    QString appVersion;
    QString appBuild;
    QorvelOperatingSystemVersion operatingSystemVersion;
    int maximumRecords;

    // Cleans the details, builds the record and rewrites the file with it at the end, dropping the
    // oldest lines beyond the cap. Lines that do not decode are kept as they are. Throws
    // QorvelDiagnosticLogError; the earlier file then stays.
    void append(QorvelDiagnosticEvent event, const QUuid &sessionID, const std::optional<QUuid> &correlationID,
                const std::optional<QorvelDiagnosticDetails> &details, const QDateTime &timestamp) const;
    // Records in file order; unreadable lines are skipped (but stay in the file). No file reads as
    // empty. Throws when the file exists but cannot be read.
    QList<QorvelDiagnosticRecord> readRecords() const;
    // The export text: the header, then each readable record as it is stored. Throws like readRecords.
    QByteArray exportData() const;

    static const QByteArray &exportHeader();

    static std::optional<QString> safeLabel(const std::optional<QString> &value, QStringView allowed, int limit);
    static std::optional<qint64> safeDuration(const std::optional<qint64> &value);
    static QString safeVersion(const QString &value);
    // Every detail field within its bound: dropped, or clamped for counts and durations.
    static QorvelDiagnosticDetails sanitized(const std::optional<QorvelDiagnosticDetails> &details);

private:
    // The file's non-empty lines, as stored.
    QList<QByteArray> readLines() const;
    void persist(const QList<QByteArray> &lines) const;
};

} // namespace qorvel

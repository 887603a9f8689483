#include "foundation/QorvelDiagnosticLogStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qorvel {

namespace {

// Reads a whole file keeping errno, so that a missing file is told apart from one that cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path, int &errorCode)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorCode = errno;
        return std::nullopt;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errorCode = errno;
            ::close(fd);
            return std::nullopt;
        }
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

std::optional<qint64> clamped(const std::optional<qint64> &value, qint64 low, qint64 high)
{
    if (!value)
        return std::nullopt;
    return std::clamp(*value, low, high);
}

} // namespace

QorvelOperatingSystemVersion QorvelOperatingSystemVersion::current()
{
    utsname name{};
    if (::uname(&name) != 0)
        return {};
    return parse(QString::fromLatin1(name.release));
}

QorvelOperatingSystemVersion QorvelOperatingSystemVersion::parse(const QString &release)
{
    static const QRegularExpression numbers(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
    const QRegularExpressionMatch match = numbers.match(release);
    QorvelOperatingSystemVersion version;
    if (!match.hasMatch())
        return version;
    const auto part = [&](int group) {
        bool ok = false;
        const int value = match.capturedView(group).toInt(&ok);
        return ok ? value : 0;
    };
    version.majorVersion = part(1);
    version.minorVersion = part(2);
    version.patchVersion = part(3);
    return version;
}

QorvelDiagnosticLogStore::QorvelDiagnosticLogStore(const QString &directory, const QString &appVersion,
                                                   const QString &appBuild,
                                                   QorvelOperatingSystemVersion operatingSystemVersion,
                                                   int maximumRecords)
    : logPath(QDir(directory).filePath(fileName))
    , appVersion(safeVersion(appVersion))
    , appBuild(safeVersion(appBuild))
    , operatingSystemVersion(operatingSystemVersion)
    , maximumRecords(maximumRecords)
{
}

std::optional<QString> QorvelDiagnosticLogStore::safeLabel(const std::optional<QString> &value, QStringView allowed,
                                                           int limit)
{
    if (!value || value->isEmpty() || value->size() > limit)
        return std::nullopt;
    for (const QChar c : *value) {
        // Every allowed character is ASCII, so checking UTF-16 units rejects any other scalar too.
        if (!allowed.contains(c))
            return std::nullopt;
    }
    return value;
}

std::optional<qint64> QorvelDiagnosticLogStore::safeDuration(const std::optional<qint64> &value)
{
    return clamped(value, 0, maximumDurationMS);
}

QString QorvelDiagnosticLogStore::safeVersion(const QString &value)
{
    QString kept;
    for (const QChar c : value) {
        if (c.isDigit() && c.unicode() < 128)
            kept.append(c);
        else if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            kept.append(c);
    }
    kept.truncate(32);
    const auto isTrim = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char('-'); };
    qsizetype begin = 0;
    qsizetype end = kept.size();
    while (begin < end && isTrim(kept.at(begin)))
        ++begin;
    while (end > begin && isTrim(kept.at(end - 1)))
        --end;
    kept = kept.mid(begin, end - begin);
    return kept.isEmpty() ? QStringLiteral("unknown") : kept;
}

QorvelDiagnosticDetails QorvelDiagnosticLogStore::sanitized(const std::optional<QorvelDiagnosticDetails> &details)
{
    if (!details)
        return {};
    const QorvelDiagnosticDetails &d = *details;
    QorvelDiagnosticDetails clean;
    clean.reason = safeLabel(d.reason, labelCharacters, 48);
    clean.targetApp = safeLabel(d.targetApp, bundleIdentifierCharacters, 96);
    clean.captureMode = safeLabel(d.captureMode, labelCharacters, 24);
    clean.captureMS = safeDuration(d.captureMS);
    clean.correctionMS = safeDuration(d.correctionMS);
    clean.applyMS = safeDuration(d.applyMS);
    clean.copyMS = safeDuration(d.copyMS);
    clean.unansweredCopies = clamped(d.unansweredCopies, 0, 20);
    clean.selectionInfo = safeLabel(d.selectionInfo, labelCharacters, 24);
    clean.chromium = d.chromium;
    clean.trigger = safeLabel(d.trigger, labelCharacters, 32);
    clean.textLength = safeLabel(d.textLength, rangeCharacters, 16);
    clean.keyboardLayout = safeLabel(d.keyboardLayout, bundleIdentifierCharacters, 96);
    if (d.httpStatus && *d.httpStatus >= 100 && *d.httpStatus <= 599)
        clean.httpStatus = d.httpStatus;
    clean.retries = clamped(d.retries, 0, 50);
    clean.accessibilityGranted = d.accessibilityGranted;
    clean.secureInput = d.secureInput;
    return clean;
}

void QorvelDiagnosticLogStore::append(QorvelDiagnosticEvent event, const QUuid &sessionID,
                                      const std::optional<QUuid> &correlationID,
                                      const std::optional<QorvelDiagnosticDetails> &details,
                                      const QDateTime &timestamp) const
{
    QorvelDiagnosticRecord record;
    const QDateTime utc = timestamp.toUTC();
    // The stored form has whole seconds; keep the record equal to what is read back.
    record.timestamp = utc.addMSecs(-utc.time().msec());
    record.sessionID = sessionID;
    record.correlationID = correlationID;
    record.event = event;
    record.level = level(event);
    record.appVersion = appVersion;
    record.appBuild = appBuild;
    record.osMajorVersion = operatingSystemVersion.majorVersion;
    record.osMinorVersion = operatingSystemVersion.minorVersion;
    record.osPatchVersion = operatingSystemVersion.patchVersion;
    record.details = sanitized(details);

    // The stored lines are kept as they are, not decoded and re-encoded: a line this version cannot
    // read still belongs to the log, and only the cap pushes it out.
    QList<QByteArray> lines = readLines();
    lines.append(record.encoded());
    const qsizetype cap = std::max(0, maximumRecords);
    if (lines.size() > cap)
        lines.remove(0, lines.size() - cap);
    persist(lines);
}

QList<QByteArray> QorvelDiagnosticLogStore::readLines() const
{
    int errorCode = 0;
    const std::optional<QByteArray> bytes = readWholeFile(logPath, errorCode);
    if (!bytes) {
        if (errorCode == ENOENT)
            return {};
        throw QorvelDiagnosticLogError(QorvelDiagnosticLogError::Operation::readLog, FileError::fromErrno(errorCode));
    }
    QList<QByteArray> lines = bytes->split('\n');
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    return lines;
}

QList<QorvelDiagnosticRecord> QorvelDiagnosticLogStore::readRecords() const
{
    QList<QorvelDiagnosticRecord> records;
    for (const QByteArray &line : readLines()) {
        // Invalid UTF-8 becomes U+FFFD, which costs at most the line it sits in.
        if (auto record = QorvelDiagnosticRecord::decode(QString::fromUtf8(line).toUtf8()))
            records.append(std::move(*record));
    }
    return records;
}

void QorvelDiagnosticLogStore::persist(const QList<QByteArray> &lines) const
{
    const QString directory = QFileInfo(logPath).absolutePath();
    if (auto error = ensurePrivateDirectory(directory))
        throw QorvelDiagnosticLogError(QorvelDiagnosticLogError::Operation::writeLog, *error);
    QByteArray data;
    for (const QByteArray &line : lines) {
        data += line;
        data += '\n';
    }
    // The temporary file is created 0600, so the replaced log never has wider permissions.
    if (auto error = writeFileAtomically(logPath, data))
        throw QorvelDiagnosticLogError(QorvelDiagnosticLogError::Operation::writeLog, *error);
}

const QByteArray &QorvelDiagnosticLogStore::exportHeader()
{
    static const QByteArray header =
        "# Qorvel diagnostic log\n"
        "# Contains technical event names, timestamps, versions, random correlation identifiers,\n"
        "# failure reasons, HTTP status codes, retry counts, step durations, the identifier of the app being "
        "corrected,\n"
        "# the keyboard layout identifier, a text length range, the shortcut type and permission states only.\n"
        "# No correction text, clipboard content, email, token or API key is collected.\n";
    return header;
}

QByteArray QorvelDiagnosticLogStore::exportData() const
{
    QByteArray data = exportHeader();
    for (const QorvelDiagnosticRecord &record : readRecords()) {
        data += record.encoded();
        data += '\n';
    }
    return data;
}

} // namespace qorvel

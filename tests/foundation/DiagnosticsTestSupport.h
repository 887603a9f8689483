#pragma once

// Records and log files for the diagnostics' suites: what they share.
#include "model/QorvelDiagnosticDetails.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "foundation/QorvelDiagnosticLogStore.h"
#include "foundation/QorvelDiagnosticRecord.h"
#include "foundation/QorvelDiagnostics.h"
#include "core/MainBundle.h"
#include "FileModes.h"
#include "VirtualTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace qorvel;

Q_DECLARE_METATYPE(QorvelDiagnosticDetails)
Q_DECLARE_METATYPE(QorvelDiagnosticLevel)
Q_DECLARE_METATYPE(UserFacingErrorCatalog::DiagnosticsFailure)

namespace qorvel::test {

inline int modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

inline QList<QByteArray> lines(const QByteArray &data)
{
    QList<QByteArray> result = data.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

inline const QDateTime noon(QDate(2025, 3, 14), QTime(9, 5, 0), Qt::UTC);
inline const QUuid session = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));

inline QorvelDiagnosticRecord recordAt(int index)
{
    QorvelDiagnosticRecord record;
    record.timestamp = noon.addSecs(index);
    record.sessionID = session;
    record.event = QorvelDiagnosticEvent::correctionStarted;
    record.level = QorvelDiagnosticLevel::info;
    record.appVersion = QStringLiteral("1.4.2");
    record.appBuild = QStringLiteral("7");
    record.details.retries = index % 50;
    return record;
}

inline QorvelDiagnosticLogStore storeIn(const QString &directory)
{
    return QorvelDiagnosticLogStore(directory, QStringLiteral("1.4.2"), QStringLiteral("7"), {6, 1, 0});
}

} // namespace qorvel::test

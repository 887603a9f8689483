#include "AppUnderTest.h"

#include "ClipboardProbe.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <csignal>

namespace qorvel::test {

QProcessEnvironment applicationEnvironment(const QString &root)
{
    const QDir folder(root);
    if (!folder.mkpath(QStringLiteral("runtime")))
        return {};
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

AppUnderTest::AppUnderTest(QString root, QString buildFolder, QString bundleID)
    : m_root(std::move(root)), m_buildFolder(std::move(buildFolder)), m_bundleID(std::move(bundleID))
{
}

AppUnderTest::~AppUnderTest()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QJsonObject AppUnderTest::typed(const QString &type, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
}

QString AppUnderTest::diagnosticsLog() const
{
    return QDir(m_root).filePath(QStringLiteral("data/%1/Diagnostics/qorvel-diagnostics.jsonl").arg(m_buildFolder));
}

namespace {
// The events that end a correction, in the order the log has them.
QStringList endsIn(const QString &log)
{
    static const QStringList ends{"correction_succeeded", "correction_unchanged", "correction_failed",
                                  "correction_capture_unavailable", "correction_target_changed",
                                  "correction_cancelled"};
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
        if (ends.contains(event))
            found << event;
    }
    return found;
}
} // namespace

int AppUnderTest::endedCorrections() const { return int(endsIn(diagnosticsLog()).size()); }

QString AppUnderTest::lastEnd() const
{
    const QStringList ends = endsIn(diagnosticsLog());
    return ends.isEmpty() ? QString() : ends.last();
}

QString AppUnderTest::lastOutcome() const
{
    const QString end = lastEnd();
    const auto record = end.isEmpty() ? std::nullopt : lastRecord(diagnosticsLog(), end);
    const QString reason = record ? record->value(QStringLiteral("reason")).toString() : QString();
    return reason.isEmpty() ? end : end + u' ' + reason;
}

bool AppUnderTest::start(const QString &program, const QJsonObject &preferences)
{
    const QDir root(m_root);
    const QProcessEnvironment env = applicationEnvironment(m_root);
    if (env.isEmpty() || !root.mkpath(QStringLiteral("config/") + m_buildFolder))
        return false;
    QJsonObject entries = preferences;
    entries.insert(QStringLiteral("qorvelOnboardingCompletedVersion"), typed(QStringLiteral("integer"), 1));
    QFile prefs(root.filePath(QStringLiteral("config/%1/%2.json").arg(m_buildFolder, m_bundleID)));
    if (!prefs.open(QIODevice::WriteOnly) || prefs.write(QJsonDocument(entries).toJson()) < 0)
        return false;
    prefs.close();

    // The session's HOME is throwaway, so the switch is off until a test turns it on.
    if (!setAccessibilitySwitch(true))
        return false;

    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.setProcessEnvironment(env);
    m_process.start(program, {});
    if (!m_process.waitForStarted())
        return false;
    const QString log = diagnosticsLog();
    if (!spinUntil([&log] { return QFile::exists(log); }, 10000))
        return false;
    // Let the splash run its course (at least two seconds, longer on a loaded machine), so the window
    // a test opens next has the keyboard: wait until it has been shown, then until it has gone.
    const auto splashShown = [this] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(m_process.processId())});
        return search.waitForFinished(10000) && search.exitCode() == 0
            && !search.readAllStandardOutput().trimmed().isEmpty();
    };
    spinUntil(splashShown, 10000);
    return spinUntil([&] { return !splashShown(); }, 30000);
}

bool AppUnderTest::answers(int withinMs) const
{
    QLocalSocket socket;
    socket.connectToServer(QDir(m_root).filePath(QStringLiteral("runtime/%1.instance").arg(m_bundleID)));
    if (!socket.waitForConnected(withinMs))
        return false;
    socket.write("?\n");
    QByteArray answer;
    spinUntil(
        [&] {
            socket.waitForReadyRead(10);
            answer += socket.readAll();
            return answer.endsWith('\n') || socket.state() != QLocalSocket::ConnectedState;
        },
        withinMs);
    return answer == "refused\n" || answer == "ok\n";
}

bool AppUnderTest::stop()
{
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // Generous: an instrumented build on a loaded machine takes seconds to tear down and check its heap.
    if (!m_process.waitForFinished(60000)) {
        qWarning() << "The application did not end within 60 s of SIGTERM";
        return false;
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        if (m_process.exitStatus() != QProcess::NormalExit)
            qWarning() << "The application crashed on SIGTERM";
        else
            qWarning() << "The application ended with code" << m_process.exitCode() << "(a sanitizer report also ends it so)";
        return false;
    }
    return true;
}

bool setAccessibilitySwitch(bool on)
{
    return QProcess::execute(QStringLiteral("dbus-send"),
                             {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                              QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                              QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                              QStringLiteral("variant:boolean:") + (on ? QStringLiteral("true") : QStringLiteral("false"))})
        == 0;
}

std::optional<QJsonObject> lastRecord(const QString &logPath, const QString &event)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QJsonObject> found;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("event")).toString() == event)
            found = record;
    }
    return found;
}

} // namespace qorvel::test

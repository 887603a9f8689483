#include "TargetApp.h"

#include "ClipboardProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace qorvel::test {

TargetApp::TargetApp()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TargetApp::~TargetApp()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool TargetApp::start(int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral(QORVEL_TEST_TARGET_PATH), {});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    return waitFor([this] { return m_ready; }, timeoutMs);
}

qint64 TargetApp::pid() const { return m_process.processId(); }

bool TargetApp::command(const QByteArray &line, int timeoutMs)
{
    const int before = m_oks;
    m_process.write(line + '\n');
    return waitFor([this, before] { return m_oks > before; }, timeoutMs);
}

bool TargetApp::setText(const QString &field, const QString &text)
{
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2);
    return command("set " + field.toUtf8() + ' ' + json);
}

bool TargetApp::waitForText(const QString &field, const QString &expected, int timeoutMs)
{
    return waitFor([&] { return m_texts.value(field) == expected; }, timeoutMs);
}

bool TargetApp::startWithLine(const QString &text)
{
    const QString line = QStringLiteral("line");
    return start() && setText(line, text) && command("focus line") && waitForFocus(line)
        && command("cursor line " + QByteArray::number(text.size()));
}

bool TargetApp::waitForFocus(const QString &field, int timeoutMs)
{
    return waitFor([&] { return m_focus == field; }, timeoutMs);
}

void TargetApp::readOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (line == "ready") {
            m_ready = true;
        } else if (line == "ok") {
            ++m_oks;
        } else if (line.startsWith("focus ")) {
            m_focus = QString::fromUtf8(line.mid(6));
        } else if (line.startsWith("text ")) {
            const int space = line.indexOf(' ', 5);
            const QString field = QString::fromUtf8(line.mid(5, space - 5));
            const QJsonDocument doc = QJsonDocument::fromJson("[" + line.mid(space + 1) + "]");
            const QString text = doc.array().at(0).toString();
            m_texts.insert(field, text);
            m_history.append(field + QStringLiteral(": ") + text);
        } else if (line.startsWith("key ")) {
            m_keys.append(QString::fromLatin1(line.mid(4)));
        } else if (line.startsWith("replaced ")) {
            m_replaced = line.mid(9).toDouble();
        } else if (line.startsWith("error")) {
            qWarning("test target: %s", line.constData());
        }
    }
}

bool TargetApp::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(10);
    }
    return true;
}

bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::optional<QString> windowOf(qint64 pid)
{
    // A bound, not a pause: a browser's first window takes more than ten seconds on a loaded machine.
    // xdotool's search ends with an error when a window it looks at vanishes meanwhile (an
    // application's short-lived windows at start): it is asked again until the bound.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(pid)});
        if (!search.waitForFinished(int(std::max<qint64>(1, 60000 - timer.elapsed()))))
            return std::nullopt;
        const QByteArray window = search.readAllStandardOutput().split('\n').value(0).trimmed();
        if (search.exitCode() == 0 && !window.isEmpty())
            return QString::fromLatin1(window);
        spinUntil([] { return false; }, 100);
    }
    return std::nullopt;
}

bool focusWindowOf(qint64 pid)
{
    const auto window = windowOf(pid);
    return window && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
}

bool setKeyboardLayout(const QString &layouts, const QString &variants)
{
    QStringList args{QStringLiteral("-layout"), layouts};
    if (!variants.isEmpty())
        args << QStringLiteral("-variant") << variants;
    QProcess p;
    p.start(QStringLiteral("setxkbmap"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace qorvel::test

#include "Mousepad.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

#include "platform/Accessibility.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace qorvel::test {

Mousepad::Mousepad(QStringList command) : m_command(std::move(command)) {}

Mousepad::~Mousepad()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool Mousepad::start(const QString &text)
{
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    file.close();
    // An instance of its own: another Mousepad running would take the file and this process end.
    m_process.start(m_command.first(), m_command.mid(1) << path());
    if (!m_process.waitForStarted())
        return false;
    m_window = windowOf(m_process.processId()).value_or(QString());
    if (m_window.isEmpty()) {
        qWarning() << "Mousepad showed no window; it is" << (m_process.state() == QProcess::Running ? "running" : "gone");
        return false;
    }
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})) {
        qWarning() << "Mousepad's window" << m_window << "could not be focused";
        return false;
    }
    // The editor registers with the accessibility bus in its own time, longer on a loaded machine.
    Accessibility &accessibility = Accessibility::system();
    const qint32 pid = qint32(m_process.processId());
    if (!spinUntil([&] { return !accessibility.applicationElement(pid).isNull(); }, 20000)) {
        qWarning() << "Mousepad did not appear on the accessibility bus";
        return false;
    }
    return xdotool({QStringLiteral("key"), QStringLiteral("--window"), m_window, QStringLiteral("ctrl+End")});
}

bool Mousepad::typeOver(const QString &text)
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})
        && xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")})
        && xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), text});
}

std::optional<QString> Mousepad::savedText(int timeoutMs)
{
    const QDateTime before = QFileInfo(path()).lastModified();
    if (!xdotool({QStringLiteral("key"), QStringLiteral("--window"), m_window, QStringLiteral("ctrl+s")}))
        return std::nullopt;
    spinUntil([&] { return QFileInfo(path()).lastModified() != before; }, timeoutMs);
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace qorvel::test

#include "ZenityEntry.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

namespace qorvel::test {

ZenityEntry::~ZenityEntry()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool ZenityEntry::start(const QString &text)
{
    m_process.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--entry-text=") + text});
    return m_process.waitForStarted() && focusWindowOf(m_process.processId());
}

std::optional<QString> ZenityEntry::acceptedText()
{
    if (!xdotool({QStringLiteral("key"), QStringLiteral("Return")})
        || !spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return std::nullopt;
    return QString::fromUtf8(m_process.readAllStandardOutput()).chopped(1);
}

} // namespace qorvel::test

#include "DesktopProgram.h"

namespace qorvel::test {

DesktopProgram::~DesktopProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString findVisibleWindow(const QStringList &criteria)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")}
                                                + criteria);
    if (!search.waitForFinished(5000))
        return {};
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
}

} // namespace qorvel::test

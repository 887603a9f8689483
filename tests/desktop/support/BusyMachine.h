#pragma once

#include <QProcess>
#include <QThread>

namespace qorvel::test {

// A busy loop on every core this process may run on (stress-ng), until dropped: a machine as loaded
// as CI's.
class BusyMachine {
public:
    BusyMachine() = default;
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;
    ~BusyMachine()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start()
    {
        m_process.start(QStringLiteral("stress-ng"), {QStringLiteral("--cpu"), QString::number(QThread::idealThreadCount()),
                                                      QStringLiteral("--quiet")});
        return m_process.waitForStarted();
    }

private:
    QProcess m_process;
};

} // namespace qorvel::test

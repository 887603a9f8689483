#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qorvel::test {

// A real program that a desktop test drives, ended with the test: asked to quit, killed when it does
// not within ten seconds.
class DesktopProgram {
public:
    DesktopProgram() = default;
    DesktopProgram(const DesktopProgram &) = delete;
    DesktopProgram &operator=(const DesktopProgram &) = delete;
    ~DesktopProgram();

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// The first visible window that `xdotool search --onlyvisible` finds by `criteria` (such as "--name"
// and a part of the title); empty when there is none yet.
QString findVisibleWindow(const QStringList &criteria);

} // namespace qorvel::test

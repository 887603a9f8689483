#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qorvel::test {

// A clipboard manager started as the user would, with its own configuration: its defaults, or its
// "synchronise PRIMARY and CLIPBOARD" option turned on. The session's D-Bus is used by those that
// need one (gpaste, xfce4-clipman's settings).
// Known: parcellite, clipit, diodon, copyq, gpaste, xfce4-clipman; and "late", a stand-in for a
// manager in sync mode on a loaded machine, which copies PRIMARY onto the clipboard seconds late;
// "quick", the same stand-in copying it within a few hundredths of a second, while a paste is under way;
// "session", the session's own manager (the CLIPBOARD_MANAGER owner that keeps the clipboard of a
// program that asks it to before it ends), which none of those are under Xvfb.
class ClipboardManager {
public:
    ~ClipboardManager();
    bool start(const QString &name, bool synchronise);

private:
    bool startLate(int delayMs);
    bool startSession();
    bool configure(const QString &name, bool synchronise, const QString &config);
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace qorvel::test

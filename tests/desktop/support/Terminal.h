#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace qorvel::test {

// A real terminal from Debian (xterm, lxterminal) running a shell script that traps SIGINT into a
// file, prints lines of "teh cat sat" and then reads one line at its prompt into another file.
class Terminal {
public:
    explicit Terminal(const QString &program) : m_program(program) {}
    ~Terminal();

    // Starts it at the screen's top left corner, focused, once the script has printed its lines.
    bool start();
    // Double-clicks the first word of a line ("teh"), or drags across several lines.
    bool selectWord();
    bool selectLines();
    bool pressReturn();

    bool interrupted() const;
    // The line the prompt read, once Return was pressed.
    std::optional<QString> readLine();

private:
    bool click(QStringList clickArguments, double height);

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
    int m_width = 0;
    int m_height = 0;
};

} // namespace qorvel::test

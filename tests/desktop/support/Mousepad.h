#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace qorvel::test {

// Mousepad, a GTK editor from Debian, on a file of its own; its text is read back by saving it.
// Another GTK editor that saves on Control+S takes its place with `command` (gedit: "gedit", "--standalone").
class Mousepad {
public:
    explicit Mousepad(QStringList command = {QStringLiteral("mousepad"), QStringLiteral("--disable-server")});
    ~Mousepad();
    // Opens `text` with the caret at its end and the window focused, once the editor is on the
    // accessibility bus.
    bool start(const QString &text);
    qint64 pid() const { return m_process.processId(); }
    // Focuses the window and types `text` over a selection of everything.
    bool typeOver(const QString &text);
    // Saves and reads the file back, once it changed (or after `timeoutMs`, as it then stands).
    std::optional<QString> savedText(int timeoutMs = 3000);

private:
    QString path() const { return m_dir.filePath(QStringLiteral("draft.txt")); }
    QStringList m_command;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_window;
};

} // namespace qorvel::test

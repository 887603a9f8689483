#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorvel::test {

// Drives the test target window (tests/desktop/target) in its own process.
class TargetApp {
public:
    TargetApp();
    ~TargetApp();

    // Starts the target with accessibility on and waits until its window is shown.
    bool start(int timeoutMs = 10000);
    qint64 pid() const;

    // Sends one command ("focus editor", "select line 0 4", ...) and waits for its "ok".
    bool command(const QByteArray &line, int timeoutMs = 15000);
    bool setText(const QString &field, const QString &text);
    // Starts the target with `text` in its one-line field, which has the focus, the cursor at the end.
    bool startWithLine(const QString &text);

    // The field's text as last reported by the target.
    QString text(const QString &field) const { return m_texts.value(field); }
    QString focusedField() const { return m_focus; }
    // Processes events until the field reports `expected` (true) or the time runs out (false).
    bool waitForText(const QString &field, const QString &expected, int timeoutMs = 15000);
    bool waitForFocus(const QString &field, int timeoutMs = 15000);
    // Every text change reported so far, in order, as "field: text".
    const QStringList &history() const { return m_history; }
    // The Select All, Copy and Paste keys the fields received, as "copy 1234.56" (ms, target's clock).
    const QStringList &keys() const { return m_keys; }
    // When the replacement armed with "replaceafter" ran (ms, target's clock); none before it has.
    std::optional<double> replaced() const { return m_replaced; }

private:
    void readOutput();
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    QProcess m_process;
    QByteArray m_buffer;
    QHash<QString, QString> m_texts;
    QString m_focus;
    QStringList m_history;
    QStringList m_keys;
    std::optional<double> m_replaced;
    int m_oks = 0;
    bool m_ready = false;
};

// Runs xdotool with `arguments` and waits for it; true when it exited 0.
bool xdotool(const QStringList &arguments);
// The first visible window of a process, as xdotool names it, once it is shown.
std::optional<QString> windowOf(qint64 pid);
// Gives the X input focus to that window (there is no window manager).
bool focusWindowOf(qint64 pid);
// Sets the X keyboard layout of the test display ("us", "fr", "ru,us").
bool setKeyboardLayout(const QString &layouts, const QString &variants = {});

} // namespace qorvel::test

#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <optional>
#include <utility>

namespace qorvel::test {

// A GTK 3 entry (support/slow_gtk_entry.py) that answers Paste and Copy as a slow application on a
// busy machine does: it fetches the clipboard `pasteMs` after Control+V, and puts its n-th Copy on
// the clipboard `copyMs[n]` after Control+C (the last one repeats; 0: at once). Its Copies from the
// `holdCopy`-th on (none: 0) are answered only once its text has changed, with the text selected then.
// With `secondField`, a second entry below it and a toolbar button that pastes into that one. Its
// first `lostPastes` Control+V do nothing (a key lost on a busy machine).
class SlowGtkEntry {
public:
    ~SlowGtkEntry();
    // Shows `text` with the caret at its end, the window focused, once the entry is on the
    // accessibility bus (and the paste button on the screen).
    bool start(const QString &text, int pasteMs, const QList<int> &copyMs = {0}, int holdCopy = 0,
               bool secondField = false, int lostPastes = 0);
    // The entry's text as last reported.
    QString text();
    // Every text the entry reported, in order.
    QStringList history();
    // How many Control+C the entry has received, and how many of them it has answered late.
    int copies();
    int answeredCopies();
    // The second entry's text as last reported.
    QString secondText();
    // Clicks the paste button with the pointer.
    bool clickPasteButton();
    qint64 processId() const { return m_process.processId(); }

private:
    void read();
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_history;
    int m_copies = 0;
    int m_answeredCopies = 0;
    QString m_secondText;
    std::optional<std::pair<int, int>> m_button;
};

} // namespace qorvel::test

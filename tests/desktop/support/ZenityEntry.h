#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace qorvel::test {

// zenity's entry, a GTK 3 entry in a dialog: its text is printed when the dialog is accepted.
class ZenityEntry {
public:
    ~ZenityEntry();
    // Shows `text`, the dialog focused.
    bool start(const QString &text);
    // Accepts the dialog (Return) and gives the entry's text then.
    std::optional<QString> acceptedText();

private:
    QProcess m_process;
};

} // namespace qorvel::test

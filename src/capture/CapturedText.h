#pragma once

#include <QString>

namespace qorvel {

// What the text engine asks of a text it copied or is about to paste. Pure functions.
class CapturedText {
public:
    CapturedText() = delete;

    // User-perceived characters, as log lines count them.
    static qint64 characterCount(const QString &text);
    // Something to correct: not empty, not only whitespace.
    static bool isValidCandidate(const QString &text);
    // A terminal may run a pasted line break as a command.
    static bool hasLineBreak(const QString &text);
    static bool endsWithLineBreak(const QString &text);
    // A terminal passes pasted control characters (escape, tab, Control+C...) to its program.
    static bool hasControlCharacter(const QString &text);
};

} // namespace qorvel

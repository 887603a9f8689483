#pragma once

#include "capture/FocusedTextInputInspection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qorvel {

// Whether the whole field may be selected and copied, and how much of it is corrected automatically.
// Application ids are matched by prefix, ignoring letter case (window classes and desktop-file ids
// spell the same application differently); file managers are matched exactly.
class FullFieldCapturePolicy {
public:
    static const QStringList &terminalPrefixes();
    static const QStringList &browserPrefixes();
    static const QStringList &fileManagers();

    // `terminalElement`: the focused element itself is a terminal screen (whatever the application).
    static bool shouldAttempt(FocusedElementCorrectionContext focusedContext,
                              const std::optional<QString> &bundleIdentifier, bool terminalElement = false);
    // Terminals get their own copy and paste keystrokes and are never selected as a whole.
    static bool isTerminal(const std::optional<QString> &bundleIdentifier, bool terminalElement = false);
    // How a terminal takes a paste without passing a control character to its program: Control+Shift+V
    // where it is known to bind it (the clipboard); Shift+Insert (the primary selection) in xterm,
    // rxvt and terminals not listed, since nearly all bind it; none where neither is known to be safe.
    enum class TerminalPaste { controlShiftV, shiftInsert, none };
    static TerminalPaste terminalPaste(const std::optional<QString> &bundleIdentifier);
    static bool isFileManager(const std::optional<QString> &bundleIdentifier);
    static bool isBrowserOrViewer(const std::optional<QString> &bundleIdentifier);

    static constexpr int automaticCharacterLimit = 9000;
    // Counted in user-perceived characters, not code units.
    static bool isWithinAutomaticCharacterLimit(const QString &text);

    static bool matchesPrefix(const std::optional<QString> &identifier, const QStringList &prefixes);
};

} // namespace qorvel

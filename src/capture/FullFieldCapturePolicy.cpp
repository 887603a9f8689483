#include "capture/FullFieldCapturePolicy.h"

#include <QTextBoundaryFinder>

namespace qorvel {

const QStringList &FullFieldCapturePolicy::terminalPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal"),
        QStringLiteral("org.gnome.Console"),  QStringLiteral("kgx"),
        QStringLiteral("org.kde.konsole"),    QStringLiteral("konsole"),
        QStringLiteral("org.kde.yakuake"),    QStringLiteral("yakuake"),
        QStringLiteral("xterm"),              QStringLiteral("uxterm"),
        QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("kitty"),
        QStringLiteral("org.alacritty"),      QStringLiteral("alacritty"),
        QStringLiteral("com.gexperts.Tilix"), QStringLiteral("tilix"),
        QStringLiteral("terminator"),         QStringLiteral("xfce4-terminal"),
        QStringLiteral("org.xfce.terminal"),  QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("wezterm"),            QStringLiteral("org.codeberg.dnkl.foot"),
        QStringLiteral("foot"),               QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("ghostty"),            QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),      QStringLiteral("qterminal"),
        QStringLiteral("urxvt"),              QStringLiteral("rxvt"),
        QStringLiteral("guake"),              QStringLiteral("tabby"),
        QStringLiteral("hyper"),              QStringLiteral("dev.warp.Warp"),
    };
    return prefixes;
}

const QStringList &FullFieldCapturePolicy::controlShiftVPastePrefixes()
{
    // Not xterm, uxterm or rxvt: they have no such binding and pass the keys on as Control+V.
    static const QStringList prefixes{
        QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal"),
        QStringLiteral("org.gnome.Console"),  QStringLiteral("kgx"),
        QStringLiteral("org.kde.konsole"),    QStringLiteral("konsole"),
        QStringLiteral("org.kde.yakuake"),    QStringLiteral("yakuake"),
        QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("kitty"),
        QStringLiteral("org.alacritty"),      QStringLiteral("alacritty"),
        QStringLiteral("com.gexperts.Tilix"), QStringLiteral("tilix"),
        QStringLiteral("terminator"),         QStringLiteral("xfce4-terminal"),
        QStringLiteral("org.xfce.terminal"),  QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("wezterm"),            QStringLiteral("org.codeberg.dnkl.foot"),
        QStringLiteral("foot"),               QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("ghostty"),            QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),      QStringLiteral("qterminal"),
        QStringLiteral("guake"),
    };
    return prefixes;
}

bool FullFieldCapturePolicy::pastesWithControlShiftV(const std::optional<QString> &bundleIdentifier)
{
    return matchesPrefix(bundleIdentifier, controlShiftVPastePrefixes());
}

const QStringList &FullFieldCapturePolicy::browserPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("org.mozilla.firefox"), QStringLiteral("firefox"),
        QStringLiteral("io.gitlab.librewolf"), QStringLiteral("librewolf"),
        QStringLiteral("org.chromium.Chromium"), QStringLiteral("chromium"),
        QStringLiteral("com.google.Chrome"),  QStringLiteral("google-chrome"),
        QStringLiteral("com.brave.Browser"),  QStringLiteral("brave"),
        QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("vivaldi"),
        QStringLiteral("com.opera.Opera"),    QStringLiteral("opera"),
        QStringLiteral("com.microsoft.Edge"), QStringLiteral("microsoft-edge"),
        QStringLiteral("org.gnome.Epiphany"), QStringLiteral("epiphany"),
        QStringLiteral("org.gnome.Evince"),   QStringLiteral("evince"),
        QStringLiteral("org.kde.okular"),     QStringLiteral("okular"),
    };
    return prefixes;
}

const QStringList &FullFieldCapturePolicy::fileManagers()
{
    static const QStringList names{
        QStringLiteral("org.gnome.Nautilus"), QStringLiteral("nautilus"),
        QStringLiteral("org.kde.dolphin"),    QStringLiteral("dolphin"),
        QStringLiteral("org.xfce.thunar"),    QStringLiteral("thunar"),
        QStringLiteral("nemo"),               QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"),         QStringLiteral("caja"),
    };
    return names;
}

bool FullFieldCapturePolicy::matchesPrefix(const std::optional<QString> &identifier, const QStringList &prefixes)
{
    if (!identifier || identifier->isEmpty())
        return false;
    for (const QString &prefix : prefixes) {
        if (identifier->startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool FullFieldCapturePolicy::isTerminal(const std::optional<QString> &bundleIdentifier, bool terminalElement)
{
    return terminalElement || matchesPrefix(bundleIdentifier, terminalPrefixes());
}

bool FullFieldCapturePolicy::isFileManager(const std::optional<QString> &bundleIdentifier)
{
    return bundleIdentifier && fileManagers().contains(*bundleIdentifier, Qt::CaseInsensitive);
}

bool FullFieldCapturePolicy::isBrowserOrViewer(const std::optional<QString> &bundleIdentifier)
{
    return matchesPrefix(bundleIdentifier, browserPrefixes());
}

bool FullFieldCapturePolicy::shouldAttempt(FocusedElementCorrectionContext focusedContext,
                                           const std::optional<QString> &bundleIdentifier, bool terminalElement)
{
    if (focusedContext == FocusedElementCorrectionContext::secureTextInput)
        return false;
    if (!bundleIdentifier || bundleIdentifier->isEmpty())
        return false;
    if (isFileManager(bundleIdentifier))
        return false;
    if (isTerminal(bundleIdentifier, terminalElement))
        return false;
    if (focusedContext == FocusedElementCorrectionContext::textInput)
        return true;
    return !isBrowserOrViewer(bundleIdentifier);
}

bool FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(const QString &text)
{
    // Cheap exits: code units bound the number of characters from above, and each character takes
    // at least one code unit.
    if (text.size() <= automaticCharacterLimit)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters > automaticCharacterLimit)
            return false;
    }
    return true;
}

} // namespace qorvel

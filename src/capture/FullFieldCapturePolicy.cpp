#include "capture/FullFieldCapturePolicy.h"

#include <QTextBoundaryFinder>

#include <functional>

namespace qorvel {

namespace {
// Terminal emulators, and whether each pastes on Control+Shift+V rather than pass it to its program
// (xterm, uxterm and rxvt have no such binding and pass it on as Control+V).
const QList<std::pair<QString, bool>> &terminals()
{
    static const QList<std::pair<QString, bool>> table{
        {QStringLiteral("org.gnome.Terminal"), true}, {QStringLiteral("gnome-terminal"), true},
        {QStringLiteral("org.gnome.Console"), true},  {QStringLiteral("kgx"), true},
        {QStringLiteral("org.kde.konsole"), true},    {QStringLiteral("konsole"), true},
        {QStringLiteral("org.kde.yakuake"), true},    {QStringLiteral("yakuake"), true},
        {QStringLiteral("xterm"), false},             {QStringLiteral("uxterm"), false},
        {QStringLiteral("net.kovidgoyal.kitty"), true}, {QStringLiteral("kitty"), true},
        {QStringLiteral("org.alacritty"), true},      {QStringLiteral("alacritty"), true},
        {QStringLiteral("com.gexperts.Tilix"), true}, {QStringLiteral("tilix"), true},
        {QStringLiteral("terminator"), true},         {QStringLiteral("xfce4-terminal"), true},
        {QStringLiteral("org.xfce.terminal"), true},  {QStringLiteral("org.wezfurlong.wezterm"), true},
        {QStringLiteral("wezterm"), true},            {QStringLiteral("org.codeberg.dnkl.foot"), true},
        {QStringLiteral("foot"), true},               {QStringLiteral("com.mitchellh.ghostty"), true},
        {QStringLiteral("ghostty"), true},            {QStringLiteral("lxterminal"), true},
        {QStringLiteral("mate-terminal"), true},      {QStringLiteral("qterminal"), true},
        {QStringLiteral("urxvt"), false},             {QStringLiteral("rxvt"), false},
        {QStringLiteral("guake"), true},              {QStringLiteral("tabby"), false},
        {QStringLiteral("hyper"), false},             {QStringLiteral("dev.warp.Warp"), false},
        {QStringLiteral("st-256color"), true},        {QStringLiteral("sakura"), true},
        {QStringLiteral("roxterm"), true},            {QStringLiteral("tilda"), true},
        {QStringLiteral("termite"), true},            {QStringLiteral("terminology"), true},
        {QStringLiteral("com.raggesilver.BlackBox"), true}, {QStringLiteral("org.gnome.Ptyxis"), true},
        {QStringLiteral("ptyxis"), true},             {QStringLiteral("cool-retro-term"), true},
        {QStringLiteral("eterm"), false},
    };
    return table;
}

QStringList terminalsWhere(const std::function<bool(bool)> &pastesWithControlShiftV)
{
    QStringList prefixes;
    for (const auto &[prefix, pastes] : terminals())
        if (pastesWithControlShiftV(pastes))
            prefixes.append(prefix);
    return prefixes;
}
} // namespace

const QStringList &FullFieldCapturePolicy::terminalPrefixes()
{
    static const QStringList prefixes = terminalsWhere([](bool) { return true; });
    return prefixes;
}

const QStringList &FullFieldCapturePolicy::controlShiftVPastePrefixes()
{
    static const QStringList prefixes = terminalsWhere([](bool pastes) { return pastes; });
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

#include "capture/FullFieldCapturePolicy.h"

#include <QTextBoundaryFinder>


namespace qorvel {

namespace {
using Paste = FullFieldCapturePolicy::TerminalPaste;
constexpr Paste ctrlShiftV = Paste::controlShiftV;
constexpr Paste shiftInsert = Paste::shiftInsert;

// Terminal emulators and how each takes a paste: xterm, uxterm and the rxvt family have no
// Control+Shift+V (they pass it on as Control+V) but paste the primary selection on Shift+Insert;
// Tabby, Hyper and Warp are known by neither here.
const QList<std::pair<QString, Paste>> &terminals()
{
    static const QList<std::pair<QString, Paste>> table{
        {QStringLiteral("org.gnome.Terminal"), ctrlShiftV}, {QStringLiteral("gnome-terminal"), ctrlShiftV},
        {QStringLiteral("org.gnome.Console"), ctrlShiftV},  {QStringLiteral("kgx"), ctrlShiftV},
        {QStringLiteral("org.kde.konsole"), ctrlShiftV},    {QStringLiteral("konsole"), ctrlShiftV},
        {QStringLiteral("org.kde.yakuake"), ctrlShiftV},    {QStringLiteral("yakuake"), ctrlShiftV},
        {QStringLiteral("xterm"), shiftInsert},             {QStringLiteral("uxterm"), shiftInsert},
        {QStringLiteral("net.kovidgoyal.kitty"), ctrlShiftV}, {QStringLiteral("kitty"), ctrlShiftV},
        {QStringLiteral("org.alacritty"), ctrlShiftV},      {QStringLiteral("alacritty"), ctrlShiftV},
        {QStringLiteral("com.gexperts.Tilix"), ctrlShiftV}, {QStringLiteral("tilix"), ctrlShiftV},
        {QStringLiteral("terminator"), ctrlShiftV},         {QStringLiteral("xfce4-terminal"), ctrlShiftV},
        {QStringLiteral("org.xfce.terminal"), ctrlShiftV},  {QStringLiteral("org.wezfurlong.wezterm"), ctrlShiftV},
        {QStringLiteral("wezterm"), ctrlShiftV},            {QStringLiteral("org.codeberg.dnkl.foot"), ctrlShiftV},
        {QStringLiteral("foot"), ctrlShiftV},               {QStringLiteral("com.mitchellh.ghostty"), ctrlShiftV},
        {QStringLiteral("ghostty"), ctrlShiftV},            {QStringLiteral("lxterminal"), ctrlShiftV},
        {QStringLiteral("mate-terminal"), ctrlShiftV},      {QStringLiteral("qterminal"), ctrlShiftV},
        {QStringLiteral("urxvt"), shiftInsert},             {QStringLiteral("rxvt"), shiftInsert},
        {QStringLiteral("guake"), ctrlShiftV},              {QStringLiteral("tabby"), Paste::none},
        {QStringLiteral("hyper"), Paste::none},             {QStringLiteral("dev.warp.Warp"), Paste::none},
        {QStringLiteral("st-256color"), ctrlShiftV},        {QStringLiteral("sakura"), ctrlShiftV},
        {QStringLiteral("roxterm"), ctrlShiftV},            {QStringLiteral("tilda"), ctrlShiftV},
        {QStringLiteral("termite"), ctrlShiftV},            {QStringLiteral("terminology"), ctrlShiftV},
        {QStringLiteral("com.raggesilver.BlackBox"), ctrlShiftV}, {QStringLiteral("org.gnome.Ptyxis"), ctrlShiftV},
        {QStringLiteral("ptyxis"), ctrlShiftV},             {QStringLiteral("cool-retro-term"), ctrlShiftV},
        {QStringLiteral("eterm"), shiftInsert},
    };
    return table;
}
} // namespace

const QStringList &FullFieldCapturePolicy::terminalPrefixes()
{
    static const QStringList prefixes = [] {
        QStringList names;
        for (const auto &[prefix, paste] : terminals())
            names.append(prefix);
        return names;
    }();
    return prefixes;
}

FullFieldCapturePolicy::TerminalPaste FullFieldCapturePolicy::terminalPaste(const std::optional<QString> &bundleIdentifier)
{
    for (const auto &[prefix, paste] : terminals())
        if (matchesPrefix(bundleIdentifier, {prefix}))
            return paste;
    return TerminalPaste::shiftInsert;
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

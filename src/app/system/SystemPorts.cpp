#include "platform/Accessibility.h"
#include "platform/Aead.h"
#include "platform/Announcer.h"
#include "platform/ApplicationActivity.h"
#include "platform/ApplicationEventMonitor.h"
#include "platform/DisplayOptions.h"
#include "platform/InputPermission.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/LoginItem.h"
#include "platform/Pasteboard.h"
#include "platform/Reachability.h"
#include "platform/SecretStore.h"
#include "platform/SecureInput.h"
#include "platform/SecureRandom.h"
#include "platform/UrlOpener.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxAdapters.h"

#include <QGuiApplication>
#include <QPointer>

namespace qorvel {

// Each port's one Linux adapter, made on first use. The activity, reachability and permission
// monitors are never destroyed, so nothing reaches a destroyed one during static destruction.

Accessibility &Accessibility::system()
{
    static const std::unique_ptr<Accessibility> accessibility = makeAtspiAccessibility();
    return *accessibility;
}

Aead &Aead::system()
{
    static const std::unique_ptr<Aead> aead = makeOpenSslAead(SecureRandom::system());
    return *aead;
}

Announcer &Announcer::system()
{
    // Never destroyed: its label is a widget, which must not be deleted after the application object
    // is gone; it lives as long as the process.
    static Announcer *announcer = makeQtAccessibleAnnouncer().release();
    return *announcer;
}

ApplicationActivity &ApplicationActivity::system()
{
    static ApplicationActivity *activity = makeX11ApplicationActivity(Workspace::system()).release();
    return *activity;
}

ApplicationEventMonitor &ApplicationEventMonitor::system()
{
    static const std::unique_ptr<ApplicationEventMonitor> monitor = makeQtApplicationEventMonitor();
    return *monitor;
}

DisplayOptions &DisplayOptions::system()
{
    static const std::unique_ptr<DisplayOptions> options = makeGnomeDisplayOptions();
    return *options;
}

InputPermission &InputPermission::system()
{
    static InputPermission *permission = makeLinuxInputPermission().release();
    return *permission;
}

KeyEventSource &KeyEventSource::system()
{
    static const std::unique_ptr<KeyEventSource> source = makeX11KeyEventSource();
    return *source;
}

KeyboardLayout &KeyboardLayout::system()
{
    static const std::unique_ptr<KeyboardLayout> layout = makeXkbKeyboardLayout();
    return *layout;
}

KeystrokePoster &KeystrokePoster::system()
{
    static const std::unique_ptr<KeystrokePoster> poster = makeXTestKeystrokePoster();
    return *poster;
}

LoginItem &LoginItem::mainApp()
{
    static const std::unique_ptr<LoginItem> item = makeXdgAutostartLoginItem();
    return *item;
}

Pasteboard &Pasteboard::system()
{
    // Lives as long as the application object.
    static QPointer<Pasteboard> pasteboard;
    if (!pasteboard)
        pasteboard = makeQtClipboardPasteboard(qGuiApp);
    return *pasteboard;
}

Reachability &Reachability::system()
{
    static Reachability *reachability = makeQtNetworkReachability().release();
    return *reachability;
}

SecretStore &SecretStore::system()
{
    static const std::unique_ptr<SecretStore> store = makeLibsecretSecretStore();
    return *store;
}

SecureInput &SecureInput::system()
{
    static const std::unique_ptr<SecureInput> input = makeX11SecureInput();
    return *input;
}

SecureRandom &SecureRandom::system()
{
    static const std::unique_ptr<SecureRandom> random = makeOpenSslSecureRandom();
    return *random;
}

UrlOpener &UrlOpener::system()
{
    static const std::unique_ptr<UrlOpener> opener = makeDesktopUrlOpener();
    return *opener;
}

Workspace &Workspace::system()
{
    static const std::unique_ptr<Workspace> workspace = makeX11Workspace();
    return *workspace;
}

} // namespace qorvel

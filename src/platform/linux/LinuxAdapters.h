#pragma once

#include <memory>

class QObject;

namespace qorvel {

class Accessibility;
class Aead;
class Announcer;
class ApplicationActivity;
class ApplicationEventMonitor;
class DisplayOptions;
class InputPermission;
class KeyEventSource;
class KeyboardLayout;
class KeystrokePoster;
class LoginItem;
class Pasteboard;
class Reachability;
class SecretStore;
class SecureInput;
class SecureRandom;
class UrlOpener;
class Workspace;

// The Linux adapters of the ports. Only the composition root makes them (one of each, for the
// running build); everything else receives the port it uses.
std::unique_ptr<Accessibility> makeAtspiAccessibility();
std::unique_ptr<Aead> makeOpenSslAead(SecureRandom &random);
std::unique_ptr<Announcer> makeQtAccessibleAnnouncer();
std::unique_ptr<ApplicationActivity> makeX11ApplicationActivity(Workspace &workspace);
std::unique_ptr<ApplicationEventMonitor> makeQtApplicationEventMonitor();
std::unique_ptr<DisplayOptions> makeGnomeDisplayOptions();
std::unique_ptr<InputPermission> makeLinuxInputPermission();
std::unique_ptr<KeyEventSource> makeX11KeyEventSource();
std::unique_ptr<KeyboardLayout> makeXkbKeyboardLayout();
std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster();
std::unique_ptr<LoginItem> makeXdgAutostartLoginItem();
// The system clipboard, owned by parent.
Pasteboard *makeQtClipboardPasteboard(QObject *parent);
std::unique_ptr<Reachability> makeQtNetworkReachability();
std::unique_ptr<SecretStore> makeLibsecretSecretStore();
std::unique_ptr<SecureInput> makeX11SecureInput();
std::unique_ptr<SecureRandom> makeOpenSslSecureRandom();
std::unique_ptr<UrlOpener> makeDesktopUrlOpener();
std::unique_ptr<Workspace> makeX11Workspace();

} // namespace qorvel

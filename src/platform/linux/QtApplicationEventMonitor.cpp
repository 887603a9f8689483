#include "platform/linux/QtApplicationEventMonitor.h"
#include "platform/linux/LinuxAdapters.h"

#include "platform/linux/X11KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qorvel {

namespace {

uint64_t flagsOf(Qt::KeyboardModifiers modifiers)
{
    uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::command;
    return flags;
}

// What the key types with no modifier held, as the key monitor reports it: Backspace types DEL,
// keys that type nothing printable give their control character or nothing.
QString charactersIgnoringModifiers(const QKeyEvent &event)
{
    const int key = event.key();
    if (key == Qt::Key_Backspace)
        return QString(QChar(0x7F));
    if (key > 0 && key < 0x01000000)
        return QString(QChar(key)).toLower();
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).unicode() < 32)
        return text;
    return {};
}

} // namespace

QtApplicationEventMonitor::QtApplicationEventMonitor(QObject *parent) : QObject(parent) {}

QtApplicationEventMonitor::~QtApplicationEventMonitor()
{
    if (!m_monitors.empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<ApplicationEventMonitor::Token> QtApplicationEventMonitor::add(Masks mask, Handler handler)
{
    auto *app = QCoreApplication::instance();
    if (!app || !handler)
        return std::nullopt;
    if (m_monitors.empty())
        app->installEventFilter(this);
    const Token token = m_next++;
    m_monitors.emplace(token, Entry{mask, std::move(handler)});
    return token;
}

void QtApplicationEventMonitor::remove(Token token)
{
    if (m_monitors.erase(token) && m_monitors.empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<ApplicationEvent> QtApplicationEventMonitor::translate(const QKeyEvent &event)
{
    const uint16_t code = X11KeyCodes::macKeyCode(event.nativeScanCode());
    ApplicationEvent result;
    result.key.keyCode = code;
    result.key.modifierFlags = flagsOf(event.modifiers());
    if (X11KeyCodes::isModifierKey(code)) {
        const uint64_t flag = X11KeyCodes::modifierFlag(code);
        result.kind = ApplicationEvent::Kind::flagsChanged;
        result.key.type = KeyEventType::flagsChanged;
        if (event.type() == QEvent::KeyPress)
            result.key.modifierFlags |= flag;
        else
            result.key.modifierFlags &= ~flag;
        return result;
    }
    if (event.type() == QEvent::KeyRelease) {
        // The release half of an auto-repeat pair is no key up: the key is still down.
        if (event.isAutoRepeat())
            return std::nullopt;
        result.kind = ApplicationEvent::Kind::keyUp;
        result.key.type = KeyEventType::keyUp;
        return result;
    }
    // A shortcut override stands for the press that follows it.
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)
        return std::nullopt;
    result.key.type = KeyEventType::keyDown;
    result.key.isRepeat = event.isAutoRepeat();
    result.key.charactersIgnoringModifiers = charactersIgnoringModifiers(event);
    return result;
}

bool QtApplicationEventMonitor::isPropagation(QObject *watched, const QEvent *event) const
{
    if (event != m_lastEvent || !m_lastReceiver || watched == m_lastReceiver)
        return false;
    for (QObject *ancestor = m_lastReceiver->parent(); ancestor; ancestor = ancestor->parent())
        if (ancestor == watched)
            return true;
    return false;
}

bool QtApplicationEventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool isShortcutOverride = type == QEvent::ShortcutOverride;
    const bool isMouse = type == QEvent::MouseButtonPress;
    if (!isKey && !isShortcutOverride && !isMouse)
        return QObject::eventFilter(watched, event);

    if (isPropagation(watched, event))
        return false;

    std::optional<ApplicationEvent> translated;
    if (isMouse)
        translated = ApplicationEvent{ApplicationEvent::Kind::mouseDown, {}};
    else
        translated = translate(*static_cast<QKeyEvent *>(event));
    if (!translated)
        return QObject::eventFilter(watched, event);

    const auto bit = Mask(int(translated->kind));
    // A shortcut-override event precedes each key press: a monitor that takes keys claims it (so no
    // shortcut fires) without seeing it, and decides on the press itself.
    if (isShortcutOverride) {
        for (const auto &[token, entry] : m_monitors) {
            if (entry.mask.testFlag(bit) && !entry.mask.testFlag(Mask::listenOnly)
                && translated->kind == ApplicationEvent::Kind::keyDown) {
                event->accept();
                return true;
            }
        }
        return false;
    }

    bool consumed = false;
    // A handler may remove monitors (its own included): walk a snapshot of the tokens.
    std::vector<Token> tokens;
    for (const auto &[token, entry] : m_monitors)
        tokens.push_back(token);
    for (Token token : tokens) {
        auto found = m_monitors.find(token);
        if (found == m_monitors.end() || !found->second.mask.testFlag(bit))
            continue;
        const Handler handler = found->second.handler;
        if (handler(*translated)) {
            consumed = true;
            break;
        }
    }
    m_lastEvent = event;
    m_lastReceiver = watched;
    return consumed;
}

std::unique_ptr<ApplicationEventMonitor> makeQtApplicationEventMonitor()
{
    return std::make_unique<QtApplicationEventMonitor>();
}

} // namespace qorvel

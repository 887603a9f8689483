#include "platform/KeyboardLayout.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/X11KeycodeLookup.h"
#include "platform/linux/XkbKeyboardLayouts.h"

#include "core/Logging.h"

#include <QByteArray>
#include <QStringList>

#include <xcb/xcb.h>
#define explicit explicit_ // xkb.h names a struct member after the C++ keyword
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>

namespace qorvel {

namespace {

struct ContextDeleter { void operator()(xkb_context *c) const { xkb_context_unref(c); } };
struct KeymapDeleter { void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); } };
struct StateDeleter { void operator()(xkb_state *s) const { xkb_state_unref(s); } };
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

Context newContext() { return Context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)); }

// The text one key gives in one group with Control held. Control never selects a level on
// standard keymaps, but a keymap may say otherwise, so the level is asked of the keymap. The
// keysyms are taken before any Control transformation (which would turn "c" into U+0003).
QString commandText(xkb_keymap *keymap, xkb_state *state, xkb_keycode_t kc, xkb_layout_index_t group)
{
    if (xkb_state_key_get_layout(state, kc) != group)
        return {};
    const xkb_level_index_t level = xkb_state_key_get_level(state, kc, group);
    const xkb_keysym_t *syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, group, level, &syms);
    QString text;
    for (int i = 0; i < count; ++i) {
        char utf8[64] = {};
        if (xkb_keysym_to_utf8(syms[i], utf8, sizeof utf8) > 1)
            text += QString::fromUtf8(utf8);
    }
    return text;
}

QMap<uint16_t, QString> commandLayer(xkb_keymap *keymap, xkb_layout_index_t group)
{
    QMap<uint16_t, QString> layer;
    State state(xkb_state_new(keymap));
    if (!state)
        return layer;
    const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    const xkb_mod_mask_t ctrlMask = ctrl == XKB_MOD_INVALID ? 0 : (1u << ctrl);
    xkb_state_update_mask(state.get(), ctrlMask, 0, 0, 0, 0, group);
    for (uint16_t mac = 0; mac < 128; ++mac) {
        const auto kc = X11KeycodeLookup::keycode(mac);
        if (!kc)
            continue;
        const QString text = commandText(keymap, state.get(), *kc, group);
        if (!text.isEmpty())
            layer.insert(mac, text);
    }
    return layer;
}

KeyboardLayoutData describe(xkb_keymap *keymap, xkb_layout_index_t active, QString identifier)
{
    KeyboardLayoutData data;
    data.identifier = std::move(identifier);
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
    if (active >= count)
        active = 0;
    data.groups.append(commandLayer(keymap, active));
    for (xkb_layout_index_t g = 0; g < count; ++g)
        if (g != active)
            data.groups.append(commandLayer(keymap, g));
    return data;
}

Keymap compile(xkb_context *context, const QString &layouts, const QString &variants)
{
    const QByteArray layout = layouts.toUtf8();
    const QByteArray variant = variants.toUtf8();
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout.constData();
    names.variant = variant.constData();
    return Keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The X server's keymap and its active group, read on an xcb connection of our own. The compiled
// keymap is kept until the server tells of a new keyboard or a changed map; the group and the layout
// names are read in one round trip, and then kept until the server tells of a change of group or of
// the names (setxkbmap writes them to the root window): a keystroke operation asks several times.
class XkbKeyboardLayout final : public KeyboardLayout {
public:
    XkbKeyboardLayout() = default;
    XkbKeyboardLayout(const XkbKeyboardLayout &) = delete;
    XkbKeyboardLayout &operator=(const XkbKeyboardLayout &) = delete;
    // The application ends with its adapters: the connection goes with this one.
    ~XkbKeyboardLayout() override { disconnect(); }

    std::optional<KeyboardLayoutData> currentLayout() override
    {
        if (!readServer())
            return std::nullopt;
        auto described = m_described.find(m_active);
        if (described == m_described.end())
            described = m_described.emplace(m_active, describe(m_keymap.get(), m_active,
                                                               m_identifier.value_or(QString()))).first;
        return described->second;
    }

    std::optional<KeyboardLayoutData> asciiCapableLayout() override
    {
        if (!m_ascii)
            m_ascii = XkbKeyboardLayouts::fromNames(QStringLiteral("us"));
        return m_ascii;
    }

    std::optional<QString> currentIdentifier() override
    {
        if (!readServer())
            return std::nullopt;
        return m_identifier;
    }

private:
    bool connect()
    {
        if (m_connection && !xcb_connection_has_error(m_connection))
            return true;
        disconnect();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        m_connection = xcb_connect(nullptr, &m_screen);
        if (xcb_connection_has_error(m_connection)) {
            disconnect();
            return false;
        }
        uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                         &firstEvent, nullptr)) {
            qCWarning(logCategory("TextInsertion")) << "The X server has no keyboard extension";
            disconnect();
            return false;
        }
        m_xkbEvent = firstEvent;
        m_context = newContext();
        if (!m_context) {
            disconnect();
            return false;
        }
        // The notices that make the kept keymap, group or names stale.
        constexpr uint16_t whole = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr uint16_t events = whole | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        constexpr uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
            | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
            | XCB_XKB_MAP_PART_KEY_BEHAVIORS | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        constexpr uint16_t groupParts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE
            | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        xcb_xkb_select_events_details_t details{};
        details.affectState = groupParts;
        details.stateDetails = groupParts;
        // Of the keyboard's state, only changes of group: not every modifier pressed.
        xcb_xkb_select_events_aux(m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, whole, mapParts, mapParts,
                                  &details);
        const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, rootWindow(), XCB_CW_EVENT_MASK, &rootEvents);
        m_rulesAtom = XCB_ATOM_NONE;
        const char name[] = "_XKB_RULES_NAMES";
        if (auto *reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 1, sizeof name - 1, name), nullptr)) {
            m_rulesAtom = reply->atom;
            free(reply);
        }
        return true;
    }

    void disconnect()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        forget();
    }

    void forget()
    {
        m_fresh = false;
        m_keymap.reset();
        m_described.clear();
        m_identifier.reset();
        m_device = -1;
    }

    xcb_window_t rootWindow() const
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < m_screen && it.rem; ++i)
            xcb_screen_next(&it);
        return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Layout and variant names as the session set them (setxkbmap writes them to the root window).
    xcb_get_property_cookie_t askRuleNames()
    {
        return xcb_get_property(m_connection, 0, rootWindow(), m_rulesAtom, XCB_ATOM_STRING, 0, 1024);
    }

    std::pair<QString, QString> ruleNames(xcb_get_property_cookie_t cookie)
    {
        auto *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        // rules \0 model \0 layout \0 variant \0 options
        const QList<QByteArray> parts = value.split('\0');
        return {parts.size() > 2 ? QString::fromUtf8(parts[2]) : QString(),
                parts.size() > 3 ? QString::fromUtf8(parts[3]) : QString()};
    }

    // Notices that arrived: a new keyboard or a changed map (the keymap is stale), a change of group
    // or of the layout names (what was read is). `fromSocket`: also those not read from it yet.
    void takeNotices(bool fromSocket)
    {
        while (xcb_generic_event_t *event = fromSocket ? xcb_poll_for_event(m_connection)
                                                       : xcb_poll_for_queued_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == m_xkbEvent) {
                const uint8_t xkbType = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event)->xkbType;
                if (xkbType == XCB_XKB_STATE_NOTIFY)
                    m_fresh = false;
                else
                    forget();
            } else if (type == XCB_PROPERTY_NOTIFY
                       && reinterpret_cast<const xcb_property_notify_event_t *>(event)->atom == m_rulesAtom) {
                m_fresh = false;
            }
            free(event);
        }
    }

    bool readServer()
    {
        if (!connect())
            return false;
        takeNotices(true);
        if (m_fresh)
            return true;
        if (m_device == -1) {
            m_device = xkb_x11_get_core_keyboard_device_id(m_connection);
            if (m_device == -1) {
                disconnect();
                return false;
            }
        }
        // The replies come after every notice the server sent before them.
        const auto stateCookie = xcb_xkb_get_state(m_connection, xcb_xkb_device_spec_t(m_device));
        const bool named = m_rulesAtom != XCB_ATOM_NONE && rootWindow() != XCB_WINDOW_NONE;
        const auto namesCookie = named ? askRuleNames() : xcb_get_property_cookie_t{};
        auto *state = xcb_xkb_get_state_reply(m_connection, stateCookie, nullptr);
        const std::pair<QString, QString> names = named ? ruleNames(namesCookie) : std::pair<QString, QString>{};
        if (!state) {
            disconnect();
            return false;
        }
        const uint16_t baseGroup = state->baseGroup;
        const int16_t latchedGroup = state->latchedGroup;
        const uint8_t lockedGroup = state->lockedGroup;
        free(state);
        takeNotices(false);
        if (!m_keymap) {
            const int32_t device = xkb_x11_get_core_keyboard_device_id(m_connection);
            if (device == -1) {
                disconnect();
                return false;
            }
            m_device = device;
            m_keymap = Keymap(xkb_x11_keymap_new_from_device(m_context.get(), m_connection, device,
                                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
            if (!m_keymap) {
                disconnect();
                return false;
            }
            m_described.clear();
        }
        if (names != m_names) {
            m_described.clear();
            m_names = names;
        }
        // The group as the keymap resolves it, the way a state read from the device would.
        State resolved(xkb_state_new(m_keymap.get()));
        if (!resolved) {
            disconnect();
            return false;
        }
        xkb_state_update_mask(resolved.get(), 0, 0, 0, baseGroup, xkb_layout_index_t(latchedGroup), lockedGroup);
        m_active = xkb_state_serialize_layout(resolved.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        m_identifier = XkbKeyboardLayouts::identifier(m_names.first, m_names.second, int(m_active));
        m_fresh = true;
        return true;
    }

    xcb_connection_t *m_connection = nullptr;
    int m_screen = 0;
    uint8_t m_xkbEvent = 0;
    xcb_atom_t m_rulesAtom = XCB_ATOM_NONE;
    Context m_context;
    int32_t m_device = -1;
    Keymap m_keymap;
    std::pair<QString, QString> m_names;
    xkb_layout_index_t m_active = 0;
    std::optional<QString> m_identifier;
    // The group and names read last still hold: no notice of a change came since.
    bool m_fresh = false;
    std::map<xkb_layout_index_t, KeyboardLayoutData> m_described;
    std::optional<KeyboardLayoutData> m_ascii;
};

} // namespace

namespace XkbKeyboardLayouts {

std::optional<KeyboardLayoutData> fromNames(const QString &layouts, const QString &variants, int activeGroup)
{
    Context context = newContext();
    if (!context)
        return std::nullopt;
    Keymap keymap = compile(context.get(), layouts, variants);
    if (!keymap || activeGroup < 0)
        return std::nullopt;
    return describe(keymap.get(), xkb_layout_index_t(activeGroup),
                    identifier(layouts, variants, activeGroup).value_or(QString()));
}

std::optional<QString> identifier(const QString &layouts, const QString &variants, int group)
{
    const QStringList layoutList = layouts.split(QLatin1Char(','));
    const QStringList variantList = variants.split(QLatin1Char(','));
    if (group < 0 || group >= layoutList.size())
        return std::nullopt;
    const QString layout = layoutList.at(group).trimmed();
    if (layout.isEmpty())
        return std::nullopt;
    const QString variant = group < variantList.size() ? variantList.at(group).trimmed() : QString();
    return variant.isEmpty() ? QStringLiteral("xkb.") + layout
                             : QStringLiteral("xkb.%1.%2").arg(layout, variant);
}

} // namespace XkbKeyboardLayouts

std::unique_ptr<KeyboardLayout> makeXkbKeyboardLayout()
{
    return std::make_unique<XkbKeyboardLayout>();
}

} // namespace qorvel

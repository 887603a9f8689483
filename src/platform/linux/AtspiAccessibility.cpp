#include "platform/Accessibility.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/Logging.h"
#include "platform/linux/AtspiBusCalls.h"
#include "platform/linux/AtspiDocumentCursor.h"
#include "platform/linux/AtspiFactBatch.h"
#include "platform/linux/AtspiFieldReading.h"
#include "platform/linux/AtspiFieldText.h"
#include "platform/linux/AtspiFocusEvents.h"
#include "platform/linux/AtspiRoleNames.h"
#include "platform/linux/AtspiSupport.h"

#include <QElapsedTimer>
#include <QHash>

#include <atspi/atspi.h>

namespace qorvel {

namespace {

const QLoggingCategory &lcAccessibility() { return logCategory("TextInputInspection"); }

// Each call to another application waits at most this long; a longer one counts as timed out.
constexpr int kCallTimeoutMs = 500;
// Answers asked for ahead of an inspection serve it only when it begins within this time.
constexpr int kPreparedForMs = 1000;
// How many of the focused object's ancestors are asked about before the inspection's first question.
constexpr int kAncestorsAskedAhead = 12;

int g_systemWideTag = 0;

// A parent reference that is no object, and the desktop every application hangs from.
const QByteArray kNullPath = QByteArrayLiteral("/org/a11y/atspi/null");
const QByteArray kRegistry = QByteArrayLiteral("org.a11y.atspi.Registry");


// An element of libatspi's making, or a parent met during an inspection, known by its reference
// alone: everything an inspection asks of it comes from the batch, and outside one it has no answers.
struct Obj {
    AtspiAccessible *object = nullptr;
    AtspiFactBatch::ObjectRef ref;
    bool valid() const { return !ref.second.isEmpty(); }
};

class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility()
    {
        const int status = atspi_init();
        m_available = status == 0 || status == 1;
        if (!m_available) {
            qCWarning(lcAccessibility) << "The accessibility bus is not available";
            return;
        }
        atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        m_batch = std::make_unique<AtspiFactBatch>(atspi_get_a11y_bus(), kCallTimeoutMs);
        m_busCalls = std::make_unique<AtspiBusCalls>(atspi_get_a11y_bus(), kCallTimeoutMs);
        m_fields = std::make_unique<AtspiFieldReading>(
            *m_busCalls, [this](const AtspiObjectRef &ref) { return referenceElement(ref); });
        // The focused object is cached from focus events; the tree search is only the fallback.
        m_focusEvents = std::make_unique<AtspiFocusEvents>();
    }

    ~AtspiAccessibility() override
    {
        if (m_lastApplication)
            g_object_unref(m_lastApplication);
    }

    AXElement applicationElement(qint32 pid) override
    {
        if (!m_available || pid <= 0)
            return {};
        // The application found last time, while its bus connection still belongs to that process
        // (a gone application's connection answers no process): one call instead of two per
        // application on the desktop.
        if (m_lastApplication && m_lastApplicationPid == pid && askProcessIdentifier(m_lastApplication) == pid)
            return wrapAccessible(static_cast<AtspiAccessible *>(g_object_ref(m_lastApplication)));
        AtspiAccessible *desktop = atspi_get_desktop(0);
        if (!desktop)
            return {};
        AXElement found;
        GErrorHolder countError;
        const int count = m_calls.timed([&] { return atspi_accessible_get_child_count(desktop, countError.out()); }, &countError);
        for (int i = 0; i < count && found.isNull() && !countError.failed(); ++i) {
            GErrorHolder error;
            AtspiAccessible *app = m_calls.timed([&] { return atspi_accessible_get_child_at_index(desktop, i, error.out()); }, &error);
            if (!app)
                continue;
            if (askProcessIdentifier(app) == pid) {
                if (m_lastApplication)
                    g_object_unref(m_lastApplication);
                m_lastApplication = static_cast<AtspiAccessible *>(g_object_ref(app));
                m_lastApplicationPid = pid;
                found = wrapAccessible(app);
            } else {
                g_object_unref(app);
            }
        }
        g_object_unref(desktop);
        return found;
    }

    AXElement systemWideElement() override
    {
        return AXElement(std::shared_ptr<const void>(&g_systemWideTag, [](const void *) {}));
    }

    std::optional<AXElement> elementAttribute(const AXElement &element, const QString &attribute) override
    {
        if (attribute == QLatin1String("AXFocusedUIElement")) {
            if (element.handle() == &g_systemWideTag)
                return cachedFocus(std::nullopt);
            AtspiAccessible *accessible = cast(element);
            if (!accessible || role(objOf(element)) != ATSPI_ROLE_APPLICATION)
                return std::nullopt; // AT-SPI has no focus inside an element
            const std::optional<qint32> pid = knownProcessIdentifier(objOf(element));
            if (!pid)
                return std::nullopt;
            std::optional<AXElement> focus = cachedFocus(*pid);
            if (!focus)
                focus = searchFocusedObject(accessible, m_calls);
            // A word processor's window with the focus stands for the paragraph that holds its cursor.
            if (focus)
                if (auto holder = documentCursorHolder(cast(*focus), role(objOf(*focus)), m_calls, kCallTimeoutMs))
                    return holder;
            return focus;
        }
        if (attribute == QLatin1String("AXParent")) {
            if (inspecting()) {
                // The parent's reference came with the object's other answers; what an inspection asks
                // of the parent comes with the parent's, so no object of libatspi is made for it.
                const Obj child = objOf(element);
                if (!child.valid())
                    return std::nullopt;
                const auto parentRef = m_batch->parent(child.ref);
                if (!parentRef || parentRef->second == kNullPath || parentRef->first == kRegistry)
                    return std::nullopt;
                rememberParent(child.ref, *parentRef);
                m_batch->ask(*parentRef, true, false);
                if (role(Obj{nullptr, *parentRef}) == ATSPI_ROLE_DESKTOP_FRAME)
                    return std::nullopt;
                return referenceElement(*parentRef);
            }
            AtspiAccessible *accessible = cast(element);
            if (!accessible)
                return std::nullopt;
            GErrorHolder error;
            AtspiAccessible *parent = m_calls.timed([&] { return atspi_accessible_get_parent(accessible, error.out()); }, &error);
            if (!parent)
                return std::nullopt;
            if (role(Obj{parent, objectRef(parent)}) == ATSPI_ROLE_DESKTOP_FRAME) {
                g_object_unref(parent);
                return std::nullopt;
            }
            return wrapAccessible(parent);
        }
        // No editable-ancestor relations on AT-SPI: the ancestry walk finds editable containers.
        return std::nullopt;
    }

    std::optional<QString> stringAttribute(const AXElement &element, const QString &attribute) override
    {
        const Obj accessible = objOf(element);
        if (!accessible.valid())
            return std::nullopt;
        const AtspiRole r = role(accessible);
        if (r == ATSPI_ROLE_INVALID)
            return std::nullopt;
        if (attribute == QLatin1String("AXRole"))
            return atspiRoleName(r, [&] { return hasState(accessible, ATSPI_STATE_EDITABLE); });
        if (attribute == QLatin1String("AXSubrole") && r == ATSPI_ROLE_PASSWORD_TEXT)
            return QStringLiteral("AXSecureTextField");
        return std::nullopt;
    }

    std::optional<bool> boolAttribute(const AXElement &element, const QString &attribute) override
    {
        const Obj accessible = objOf(element);
        if (!accessible.valid() || attribute != QLatin1String("AXIsEditable"))
            return std::nullopt;
        return hasState(accessible, ATSPI_STATE_EDITABLE);
    }

    std::optional<QSet<QString>> attributeNames(const AXElement &element) override
    {
        const Obj accessible = objOf(element);
        if (!accessible.valid())
            return std::nullopt;
        const QSet<QString> interfaces = this->interfaces(accessible);
        if (!interfaces.contains(QStringLiteral("Accessible")))
            return std::nullopt;
        QSet<QString> names{QStringLiteral("AXRole"), QStringLiteral("AXSubrole"), QStringLiteral("AXParent"),
                            QStringLiteral("AXIsEditable")};
        if (interfaces.contains(QStringLiteral("Text")))
            names += {QStringLiteral("AXValue"), QStringLiteral("AXSelectedText"),
                      QStringLiteral("AXSelectedTextRange"), QStringLiteral("AXNumberOfCharacters")};
        if (interfaces.contains(QStringLiteral("Value")))
            names += QStringLiteral("AXValue");
        return names;
    }

    bool isAttributeSettable(const AXElement &element, const QString &attribute) override
    {
        const Obj accessible = objOf(element);
        if (!accessible.valid() || attribute != QLatin1String("AXSelectedTextRange"))
            return false;
        if (!interfaces(accessible).contains(QStringLiteral("Text")))
            return false;
        return hasState(accessible, ATSPI_STATE_EDITABLE) || hasState(accessible, ATSPI_STATE_SELECTABLE_TEXT);
    }

    std::optional<AXTextRange> selectedTextRange(const AXElement &element) override
    {
        if (inspecting()) {
            const Obj accessible = objOf(element);
            if (!accessible.valid() || !interfaces(accessible).contains(QStringLiteral("Text")))
                return std::nullopt;
            const auto selection = m_batch->selection(accessible.ref);
            if (!selection)
                return std::nullopt;
            if (selection->count <= 0)
                return AXTextRange{0, 0};
            const int start = std::min(selection->start, selection->end);
            return accessibleSelectionAtCaret(cast(element),
                                              AXTextRange{start, std::max(selection->start, selection->end) - start},
                                              m_calls);
        }
        return accessibleSelection(cast(element), m_calls);
    }

    std::optional<qint64> characterCount(const AXElement &element) override
    {
        return accessibleCharacterCount(cast(element), m_calls);
    }

    std::optional<bool> textEquals(const AXElement &element, std::optional<AXTextRange> range,
                                   const QString &expected) override
    {
        return accessibleTextEquals(readable(element), range, expected, m_calls);
    }

    std::optional<bool> textHoldsObjects(const AXElement &element) override
    {
        return accessibleTextHoldsObjects(readable(element), m_calls);
    }

    bool deleteText(const AXElement &element, AXTextRange range) override
    {
        return replaceAccessibleText(cast(element), range, QString(), m_calls);
    }

    bool replaceText(const AXElement &element, AXTextRange range, const QString &text) override
    {
        return replaceAccessibleText(cast(element), range, text, m_calls);
    }

    QCoro::Task<std::optional<AXFieldText>> fieldText(AXElement element) override
    {
        const Obj object = objOf(element);
        if (!m_fields || !object.valid())
            co_return std::nullopt;
        co_return co_await m_fields->field(object.ref);
    }

    QCoro::Task<std::optional<bool>> textReads(AXElement element, AXTextRange range, QString expected,
                                               std::optional<qint64> length, qint64 *count) override
    {
        const Obj object = objOf(element);
        if (!m_fields || !object.valid())
            co_return std::nullopt;
        co_return co_await m_fields->readsAs(object.ref, range, expected, length, count);
    }

    QCoro::Task<std::optional<AXTextRange>> textSelection(AXElement element) override
    {
        const Obj object = objOf(element);
        if (!m_fields || !object.valid())
            co_return std::nullopt;
        co_return co_await m_fields->selection(object.ref);
    }

    QCoro::Task<bool> selectText(AXElement element, AXTextRange range) override
    {
        const Obj object = objOf(element);
        if (!m_fields || !object.valid())
            co_return false;
        co_return co_await m_fields->select(object.ref, range);
    }

    QCoro::Task<std::optional<AXTextRun>> textRun(AXElement element, qint64 offset) override
    {
        const Obj object = objOf(element);
        if (!m_fields || !object.valid())
            co_return std::nullopt;
        co_return co_await m_fields->run(object.ref, offset);
    }

    std::optional<AXElement> lastFocusedElement() override
    {
        AtspiAccessible *focused = lastFocus();
        if (!focused)
            return std::nullopt;
        return wrapAccessible(static_cast<AtspiAccessible *>(g_object_ref(focused)));
    }

    std::optional<qint32> processIdentifier(const AXElement &element) override
    {
        const Obj accessible = objOf(element);
        if (!accessible.valid())
            return std::nullopt;
        return knownProcessIdentifier(accessible);
    }

    bool isSameElement(const AXElement &a, const AXElement &b) override
    {
        if (a.handle() == b.handle())
            return true;
        const Obj x = objOf(a);
        const Obj y = objOf(b);
        return x.valid() && y.valid() && !x.ref.first.isEmpty() && x.ref == y.ref;
    }

    bool isTerminal(const AXElement &element) override
    {
        const Obj accessible = objOf(element);
        return accessible.valid() && role(accessible) == ATSPI_ROLE_TERMINAL;
    }

    AXError requestEnhancedUserInterface(qint32 pid, std::optional<double> messagingTimeout) override
    {
        const int timeoutMs = messagingTimeout ? std::max(1, int(*messagingTimeout * 1000)) : kCallTimeoutMs;
        if (!accessibilitySwitchIsOn(timeoutMs))
            return AXError::apiDisabled;
        if (!m_available)
            return AXError::cannotComplete;
        atspi_set_timeout(timeoutMs, timeoutMs);
        AXError result = AXError::cannotComplete; // not on the bus (yet): worth another try
        const AXElement app = applicationElement(pid);
        if (AtspiAccessible *root = cast(app)) {
            // Chromium builds its web pages' trees once a client asks an object of it for its
            // attributes, as screen readers do (reading children or states does not count).
            GErrorHolder error;
            GHashTable *attributes = m_calls.timed([&] { return atspi_accessible_get_attributes(root, error.out()); }, &error);
            if (attributes)
                g_hash_table_unref(attributes);
            result = error.failed() ? AXError::cannotComplete : AXError::success;
        }
        atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        return result;
    }

    void beginInspection() override
    {
        if (!m_available || m_inspectionDepth++ > 0)
            return;
        const bool prepared = m_prepared.isValid() && m_prepared.elapsed() <= kPreparedForMs;
        m_prepared.invalidate();
        if (!prepared)
            askFirstQuestions();
    }

    void prepareInspection() override
    {
        if (!m_available || m_inspectionDepth > 0)
            return;
        askFirstQuestions();
        m_prepared.start();
    }

    void endInspection() override
    {
        if (m_inspectionDepth == 0 || --m_inspectionDepth > 0)
            return;
        m_batch->clear();
    }

    quint64 timedOutCalls() const override
    {
        return m_calls.timedOut() + (m_batch ? m_batch->timedOut() : 0) + (m_busCalls ? m_busCalls->timedOut() : 0);
    }

private:
    // The element's own object, unless it is a password field, whose text is never read.
    AtspiAccessible *readable(const AXElement &element)
    {
        AtspiAccessible *accessible = cast(element);
        return accessible && role(objOf(element)) != ATSPI_ROLE_PASSWORD_TEXT ? accessible : nullptr;
    }

    // The process behind an object's bus connection, asked of the bus. A connection's unique name is
    // never given to another connection, so its process is remembered under that name; asking again
    // tells whether the connection is still there.
    std::optional<qint32> askProcessIdentifier(AtspiAccessible *accessible)
    {
        guint pid = 0;
        if (inspecting()) {
            pid = guint(m_batch->process(busName(accessible)).value_or(0));
        } else {
            GErrorHolder error;
            pid = m_calls.timed([&] { return atspi_accessible_get_process_id(accessible, error.out()); }, &error);
            if (error.failed())
                pid = 0;
        }
        if (pid == 0)
            return std::nullopt;
        if (const QByteArray name = busName(accessible); !name.isEmpty()) {
            if (m_processes.size() > 256)
                m_processes.clear();
            m_processes.insert(name, qint32(pid));
        }
        return qint32(pid);
    }

    // As above, from memory where the connection was asked before: an object of a gone application
    // fails on its next call anyway, so only finding an application by its process asks every time.
    std::optional<qint32> knownProcessIdentifier(const Obj &accessible)
    {
        if (const auto known = m_processes.constFind(accessible.ref.first); known != m_processes.constEnd())
            return *known;
        if (!accessible.object) {
            const auto pid = inspecting() ? m_batch->process(accessible.ref.first) : std::nullopt;
            if (pid)
                m_processes.insert(accessible.ref.first, *pid);
            return pid;
        }
        return askProcessIdentifier(accessible.object);
    }

    static QByteArray busName(AtspiAccessible *accessible)
    {
        const AtspiObject *object = ATSPI_OBJECT(accessible);
        return object->app && object->app->bus_name ? QByteArray(object->app->bus_name) : QByteArray();
    }

    // The object that last took the focus and the application found last are what an inspection asks
    // about first: their answers are on their way before the first question.
    void askFirstQuestions()
    {
        m_batch->clear();
        if (AtspiAccessible *focused = lastFocus()) {
            AtspiFactBatch::ObjectRef ref = objectRef(focused);
            m_batch->ask(ref, !knownRole(focused));
            for (int step = 0; step < kAncestorsAskedAhead; ++step) {
                const auto parent = m_parentsMet.constFind(ref);
                if (parent == m_parentsMet.constEnd())
                    break;
                ref = *parent;
                m_batch->ask(ref, true, false);
            }
        }
        if (m_lastApplication)
            m_batch->askProcess(busName(m_lastApplication));
    }

    static AtspiFactBatch::ObjectRef objectRef(AtspiAccessible *accessible)
    {
        return {busName(accessible), QByteArray(ATSPI_OBJECT(accessible)->path)};
    }

    Obj objOf(const AXElement &element) const
    {
        if (element.isNull() || element.handle() == &g_systemWideTag)
            return {};
        if (m_references.contains(element.handle()))
            return {nullptr, *static_cast<const AtspiFactBatch::ObjectRef *>(element.handle())};
        AtspiAccessible *accessible = ATSPI_ACCESSIBLE(const_cast<void *>(element.handle()));
        return {accessible, objectRef(accessible)};
    }

    AXElement referenceElement(const AtspiFactBatch::ObjectRef &ref)
    {
        auto *kept = new AtspiFactBatch::ObjectRef(ref);
        m_references.insert(kept);
        return AXElement(std::shared_ptr<const void>(kept, [this](const void *p) {
            m_references.remove(p);
            delete static_cast<const AtspiFactBatch::ObjectRef *>(p);
        }));
    }

    // Parents met in inspections, so that the next inspection of the same object asks about its
    // ancestors before their references come back. Only where to ask ahead: the answers are new.
    void rememberParent(const AtspiFactBatch::ObjectRef &child, const AtspiFactBatch::ObjectRef &parent)
    {
        if (m_parentsMet.size() > 256)
            m_parentsMet.clear();
        m_parentsMet.insert(child, parent);
    }

    AtspiAccessible *cast(const AXElement &element) const { return objOf(element).object; }

    AtspiAccessible *lastFocus() const { return m_focusEvents ? m_focusEvents->last() : nullptr; }

    bool inspecting() const { return m_inspectionDepth > 0; }

    static GQuark roleQuark() { return g_quark_from_static_string("qorvel-role"); }

    static bool knownRole(AtspiAccessible *accessible)
    {
        return g_object_get_qdata(G_OBJECT(accessible), roleQuark()) != nullptr;
    }

    AtspiRole role(const Obj &accessible)
    {
        GObject *object = accessible.object ? G_OBJECT(accessible.object) : nullptr;
        if (const gpointer known = object ? g_object_get_qdata(object, roleQuark()) : nullptr)
            return AtspiRole(GPOINTER_TO_INT(known) - 1);
        std::optional<quint32> asked;
        if (inspecting()) {
            asked = m_batch->role(accessible.ref);
        } else if (object) {
            GErrorHolder error;
            asked = m_calls.timed([&] { return atspi_accessible_get_role(accessible.object, error.out()); }, &error);
            if (error.failed())
                asked.reset();
        }
        if (!asked)
            return ATSPI_ROLE_INVALID;
        if (object)
            g_object_set_qdata(object, roleQuark(), GINT_TO_POINTER(int(*asked) + 1));
        return AtspiRole(*asked);
    }

    bool hasState(const Obj &accessible, AtspiStateType state)
    {
        if (inspecting()) {
            const auto states = m_batch->states(accessible.ref);
            return states && unsigned(state) < 64 && (*states >> unsigned(state)) & 1u;
        }
        return accessible.object && hasState(accessible.object, state);
    }

    bool hasState(AtspiAccessible *accessible, AtspiStateType state)
    {
        AtspiStateSet *states = m_calls.timed([&] { return atspi_accessible_get_state_set(accessible); });
        if (!states)
            return false;
        const bool contains = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return contains;
    }

    QSet<QString> interfaces(const Obj &accessible)
    {
        if (inspecting())
            return m_batch->interfaces(accessible.ref).value_or(QSet<QString>());
        QSet<QString> names;
        if (!accessible.object)
            return names;
        GArray *array = m_calls.timed([&] { return atspi_accessible_get_interfaces(accessible.object); });
        if (!array)
            return names;
        for (guint i = 0; i < array->len; ++i)
            names.insert(QString::fromUtf8(g_array_index(array, gchar *, i)));
        for (guint i = 0; i < array->len; ++i)
            g_free(g_array_index(array, gchar *, i));
        g_array_free(array, TRUE);
        return names;
    }

    // The focused object from the last focus event, while it still has the focus (and belongs to `pid`
    // when one is given).
    std::optional<AXElement> cachedFocus(std::optional<qint32> pid)
    {
        AtspiAccessible *focused = lastFocus();
        if (!focused)
            return std::nullopt;
        AXElement element = wrapAccessible(ATSPI_ACCESSIBLE(g_object_ref(focused)));
        if (pid && processIdentifier(element) != pid)
            return std::nullopt;
        if (!hasState(Obj{focused, objectRef(focused)}, ATSPI_STATE_FOCUSED))
            return std::nullopt;
        return element;
    }

    bool m_available = false;
    std::unique_ptr<AtspiFocusEvents> m_focusEvents;
    AtspiAccessible *m_lastApplication = nullptr;
    qint32 m_lastApplicationPid = 0;
    QHash<QByteArray, qint32> m_processes;
    AtspiCallClock m_calls{kCallTimeoutMs};
    std::unique_ptr<AtspiFactBatch> m_batch;
    std::unique_ptr<AtspiBusCalls> m_busCalls;
    std::unique_ptr<AtspiFieldReading> m_fields;
    QSet<const void *> m_references;
    QHash<AtspiFactBatch::ObjectRef, AtspiFactBatch::ObjectRef> m_parentsMet;
    int m_inspectionDepth = 0;
    QElapsedTimer m_prepared;
};

} // namespace

std::unique_ptr<Accessibility> makeAtspiAccessibility()
{
    return std::make_unique<AtspiAccessibility>();
}

} // namespace qorvel

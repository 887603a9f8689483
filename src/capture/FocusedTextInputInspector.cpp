#include "capture/FocusedTextInputInspector.h"

#include "capture/FocusedTextInputPolicy.h"
#include "core/Logging.h"

namespace qorvel {

namespace {

const QString kFocused = QStringLiteral("AXFocusedUIElement");
const QString kEditableAncestor = QStringLiteral("AXEditableAncestor");
const QString kHighestEditableAncestor = QStringLiteral("AXHighestEditableAncestor");
const QString kParent = QStringLiteral("AXParent");
const QString kRole = QStringLiteral("AXRole");
const QString kSubrole = QStringLiteral("AXSubrole");
const QString kIsEditable = QStringLiteral("AXIsEditable");
const QString kSelectedTextRange = QStringLiteral("AXSelectedTextRange");
const QString kSecure = QStringLiteral("AXSecureTextField");
const QString kCell = QStringLiteral("AXCell");

const QLoggingCategory &lcInspection() { return logCategory("TextInputInspection"); }

struct BudgetExhausted {};

// Every accessibility call of one inspection goes through here: after each, a spent budget or a call
// that ran out of its time-out ends the inspection.
class Reader {
public:
    Reader(Accessibility &ax, UptimeClock &clock, double budget)
        : ax(ax), m_clock(clock), m_deadline(clock.now() + budget), m_timeouts(ax.timedOutCalls())
    {
    }

    Accessibility &ax;

    template<typename F>
    auto operator()(F &&call)
    {
        auto value = call();
        check();
        return value;
    }

    void check() const
    {
        if (m_clock.now() > m_deadline || ax.timedOutCalls() != m_timeouts)
            throw BudgetExhausted{};
    }

private:
    UptimeClock &m_clock;
    double m_deadline;
    quint64 m_timeouts;
};

void appendIfUnique(Reader &read, const AXElement &element, QList<AXElement> &list)
{
    for (const AXElement &existing : list) {
        if (read.ax.isSameElement(existing, element))
            return;
    }
    list.append(element);
}

std::optional<AXElement> focusedElement(Reader &read, const RunningApplication &application)
{
    const AXElement app = read([&] { return read.ax.applicationElement(application.processIdentifier); });
    if (!app.isNull()) {
        if (auto focused = read([&] { return read.ax.elementAttribute(app, kFocused); }))
            return focused;
    }
    const AXElement systemWide = read([&] { return read.ax.systemWideElement(); });
    const auto focused = read([&] { return read.ax.elementAttribute(systemWide, kFocused); });
    if (!focused)
        return std::nullopt;
    const auto pid = read([&] { return read.ax.processIdentifier(*focused); });
    if (!pid || !FocusedApplicationPolicy::belongsToFrontmostApplication(*pid, application.processIdentifier))
        return std::nullopt;
    qCInfo(lcInspection) << "Recovered the focused target through the system-wide accessibility element";
    return focused;
}

QList<AXElement> accessibilityAncestry(Reader &read, const AXElement &target)
{
    QList<AXElement> ancestry{target};
    AXElement current = target;
    for (int step = 0; step < FocusedTextInputInspector::ancestrySteps; ++step) {
        const auto parent = read([&] { return read.ax.elementAttribute(current, kParent); });
        if (!parent)
            break;
        appendIfUnique(read, *parent, ancestry);
        current = *parent;
    }
    return ancestry;
}

bool isSecureTextInput(Reader &read, const AXElement &element)
{
    const auto role = read([&] { return read.ax.stringAttribute(element, kRole); });
    if (role == kSecure)
        return true;
    const auto subrole = read([&] { return read.ax.stringAttribute(element, kSubrole); });
    if (subrole == kSecure)
        return true;
    const auto names = read([&] { return read.ax.attributeNames(element); });
    return FocusedTextInputPolicy::isProtectedTextField(role, names);
}

FocusedTextInputInspection inspectFrom(Reader &read, const AXElement &focused)
{
    const QList<AXElement> chain = FocusedElementTraversal::followingFocus<AXElement>(
        focused, FocusedTextInputInspector::focusChainDepth,
        [&](const AXElement &element) { return read([&] { return read.ax.elementAttribute(element, kFocused); }); },
        [&](const AXElement &a, const AXElement &b) { return read.ax.isSameElement(a, b); });
    const AXElement target = chain.last();

    const auto editableAncestor = read([&] { return read.ax.elementAttribute(target, kEditableAncestor); });
    const auto highestEditableAncestor =
        read([&] { return read.ax.elementAttribute(target, kHighestEditableAncestor); });

    QList<AXElement> related;
    for (const AXElement &element : chain)
        appendIfUnique(read, element, related);
    if (editableAncestor)
        appendIfUnique(read, *editableAncestor, related);
    if (highestEditableAncestor)
        appendIfUnique(read, *highestEditableAncestor, related);
    for (const AXElement &element : accessibilityAncestry(read, target))
        appendIfUnique(read, element, related);

    // A password field anywhere among them ends the inspection before anything else is read.
    for (const AXElement &element : related) {
        if (isSecureTextInput(read, element))
            return {FocusedElementCorrectionContext::secureTextInput, FocusedTextSelectionState::unknown};
    }

    const auto role = read([&] { return read.ax.stringAttribute(target, kRole); });
    const auto subrole = read([&] { return read.ax.stringAttribute(target, kSubrole); });
    const bool isEditable = read([&] { return read.ax.boolAttribute(target, kIsEditable); }).value_or(false);
    const bool rangeSettable = read([&] { return read.ax.isAttributeSettable(target, kSelectedTextRange); });
    const bool terminal = read([&] { return read.ax.isTerminal(target); });

    bool hasEditableAncestor = editableAncestor.has_value() || highestEditableAncestor.has_value();
    bool tableCell = false;
    QStringList relatedRoles;
    for (const AXElement &element : related) {
        const bool isTarget = read.ax.isSameElement(element, target);
        const auto elementRole = isTarget ? role : read([&] { return read.ax.stringAttribute(element, kRole); });
        if (elementRole)
            relatedRoles.append(*elementRole);
        if (!isTarget && !tableCell && elementRole == kCell)
            tableCell = read([&] { return read.ax.boolAttribute(element, kIsEditable); }).value_or(false);
        if (isTarget || hasEditableAncestor)
            continue;
        const auto elementSubrole = read([&] { return read.ax.stringAttribute(element, kSubrole); });
        const bool elementEditable =
            read([&] { return read.ax.boolAttribute(element, kIsEditable); }).value_or(false);
        if (FocusedTextInputPolicy::correctionContext(elementRole, elementSubrole, elementEditable, false, false)
            == FocusedElementCorrectionContext::textInput)
            hasEditableAncestor = true;
    }

    const FocusedElementCorrectionContext context =
        FocusedTextInputPolicy::correctionContext(role, subrole, isEditable, rangeSettable, hasEditableAncestor);

    qCInfo(lcInspection).noquote().nospace()
        << "Inspected focused target; role=" << role.value_or(QStringLiteral("none"))
        << ", subrole=" << subrole.value_or(QStringLiteral("none")) << ", relatedRoles=" << relatedRoles.join(u',')
        << ", editable=" << isEditable << ", selectedRangeSettable=" << rangeSettable
        << ", editableAncestor=" << hasEditableAncestor << ", context=" << caseName(context);

    // Only whether something is selected: the first positive range decides.
    bool sawRange = false;
    for (const AXElement &element : related) {
        const auto range = read([&] { return read.ax.selectedTextRange(element); });
        if (!range)
            continue;
        if (range->length >= 1)
            return {context, FocusedTextSelectionState::nonEmpty, terminal, tableCell};
        sawRange = true;
    }
    return {context, sawRange ? FocusedTextSelectionState::empty : FocusedTextSelectionState::unknown, terminal,
            tableCell};
}

FocusedTextInputInspection inspect(Reader &read, const RunningApplication &application)
{
    const auto focused = focusedElement(read, application);
    if (!focused)
        return {FocusedElementCorrectionContext::other, FocusedTextSelectionState::unknown};
    FocusedTextInputInspection found = inspectFrom(read, *focused);
    found.focused = *focused;
    return found;
}

} // namespace

FocusedTextInputInspector::FocusedTextInputInspector(Accessibility &accessibility, UptimeClock &clock, double budget)
    : m_ax(accessibility), m_clock(clock), m_budget(budget)
{
}

std::optional<FocusedTextInputInspection> FocusedTextInputInspector::inspection(const RunningApplication &application)
{
    const AccessibilityInspection inspecting(m_ax);
    Reader read(m_ax, m_clock, m_budget);
    try {
        read.check();
        return inspect(read, application);
    } catch (const BudgetExhausted &) {
        qCWarning(lcInspection) << "Focused element inspection ran out of time; the application did not answer";
        return std::nullopt;
    }
}

} // namespace qorvel

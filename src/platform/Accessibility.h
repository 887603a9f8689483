#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace qorvel {

// Result codes of accessibility requests, in the platform vocabulary the logic logs and compares.
enum class AXError : int {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
};

// An element of another application's accessibility tree. Opaque to the logic; two elements are
// compared through the port (`isSameElement`), never by handle.
class AXElement {
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<const void> handle) : m_handle(std::move(handle)) {}
    bool isNull() const { return !m_handle; }
    const void *handle() const { return m_handle.get(); }

private:
    std::shared_ptr<const void> m_handle;
};

struct AXTextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AXTextRange &) const = default;
};

// What the inspection may learn about another application's focused element: roles, subroles, flags,
// attribute names, settability and the selected range. Never the element's text: after our own paste
// it may only be compared with what the paste should have left (`textEquals`).
// Every failed or refused call reads as an absent value; calls that ran out of time are counted, so a
// caller can tell a hung application from a missing attribute.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The application's root element (null when the application is not on the accessibility bus).
    virtual AXElement applicationElement(qint32 processIdentifier) = 0;
    // The desktop as a whole; its "AXFocusedUIElement" is the focus of whichever application has it.
    virtual AXElement systemWideElement() = 0;

    // "AXFocusedUIElement", "AXParent", "AXEditableAncestor", "AXHighestEditableAncestor".
    virtual std::optional<AXElement> elementAttribute(const AXElement &element, const QString &attribute) = 0;
    // "AXRole", "AXSubrole".
    virtual std::optional<QString> stringAttribute(const AXElement &element, const QString &attribute) = 0;
    // "AXIsEditable".
    virtual std::optional<bool> boolAttribute(const AXElement &element, const QString &attribute) = 0;
    virtual std::optional<QSet<QString>> attributeNames(const AXElement &element) = 0;
    virtual bool isAttributeSettable(const AXElement &element, const QString &attribute) = 0;
    // "AXSelectedTextRange", read as offsets.
    virtual std::optional<AXTextRange> selectedTextRange(const AXElement &element) = 0;
    // "AXNumberOfCharacters": the length of the element's text in characters, not the text.
    virtual std::optional<qint64> characterCount(const AXElement &element) = 0;
    // Whether the element's text in `range` (all of it when absent; offsets in characters) is
    // `expected`. Only to confirm our own paste: the text is compared inside the port and never
    // leaves it. Absent when it cannot be read, and always for a password field.
    virtual std::optional<bool> textEquals(const AXElement &element, std::optional<AXTextRange> range,
                                           const QString &expected) = 0;
    // Whether the element's text stands for children of its own, one U+FFFC each (the paragraphs and
    // links of a rich web field): its offsets are then not those of the text the user sees. Absent
    // when it cannot be read, and always for a password field.
    virtual std::optional<bool> textHoldsObjects(const AXElement &element) = 0;
    // Takes `range` (offsets in characters) out of the element's text; false when it could not.
    // Only to take out what our own paste left beside the text it should have replaced.
    virtual bool deleteText(const AXElement &element, AXTextRange range) = 0;
    virtual std::optional<qint32> processIdentifier(const AXElement &element) = 0;
    virtual bool isSameElement(const AXElement &a, const AXElement &b) = 0;
    // The element is a terminal emulator's screen: copy and paste there take other keystrokes, and
    // the whole screen is never selected.
    virtual bool isTerminal(const AXElement &element) = 0;

    // Asks the application to expose its full accessibility tree ("AXEnhancedUserInterface" = true);
    // `messagingTimeout` bounds the call (none: the port's own time-out). With the desktop's
    // accessibility off, nothing is asked (apiDisabled): turning it on is the user's to grant.
    virtual AXError requestEnhancedUserInterface(qint32 processIdentifier,
                                                 std::optional<double> messagingTimeout) = 0;

    // Between these two, the answers about an element may all be asked for at once and kept: an
    // inspection sees the elements as they were at one moment, in a few round trips instead of one per
    // question. Text is never kept. Inspections nest: the outermost one decides.
    virtual void beginInspection() {}
    virtual void endInspection() {}
    // An inspection is about to come, once the caller has waited for something else: its first
    // questions may be asked now. What is asked ahead serves only an inspection that begins soon.
    virtual void prepareInspection() {}
    // How many calls so far ran out of their time-out. Grows only.
    virtual quint64 timedOutCalls() const = 0;

    static Accessibility &system();
};

// One inspection for as long as it lives (see `beginInspection`).
class AccessibilityInspection {
public:
    explicit AccessibilityInspection(Accessibility &accessibility) : m_accessibility(accessibility)
    {
        m_accessibility.beginInspection();
    }
    ~AccessibilityInspection() { m_accessibility.endInspection(); }
    AccessibilityInspection(const AccessibilityInspection &) = delete;
    AccessibilityInspection &operator=(const AccessibilityInspection &) = delete;

private:
    Accessibility &m_accessibility;
};

} // namespace qorvel

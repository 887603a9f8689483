#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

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

// One piece of a field's text as the application shows it, in document order.
struct AXTextPiece {
    // The element whose text this is, from `offset` (in characters); null for the break between two
    // blocks, which no element's text holds.
    AXElement element;
    qint64 offset = 0;
    QString text;
    // False for text that cannot be changed where it stands: an image's name, a break.
    bool editable = true;
    // The part the element reports selected, in characters from the piece's start.
    std::optional<AXTextRange> selected;
    // Where the element holds a selection it cannot tell (a browser that reports an empty range away
    // from its caret), its caret: one end of that selection, in characters from the piece's start.
    std::optional<qint64> untoldSelectionCaret;
};

// The focused field's text: the element that Select All selects there (the highest editable ancestor
// of the focus; in a word processor's table, the cell that holds it), read as its elements show it.
struct AXFieldText {
    QList<AXTextPiece> pieces;
    // The field is a word processor's document.
    bool document = false;
    // A web field's element: its classes ("AXDOMClassList") and its tag, where the application tells.
    QStringList domClassList;
    QString domTagName;
    // The word processor records every change of the document as a tracked change: text taken out stays
    // in the document, marked deleted, beside the text put in. Absent where that cannot be told.
    std::optional<bool> recordsChanges;
    // The document holds tracked changes (none of their deleted text is in `pieces`, as none is in a
    // copy); pasted over whole, they would be lost. Absent where that cannot be told.
    std::optional<bool> holdsTrackedChanges;
    // The field's element says it is a text box (an editable area a page's script declared one, as
    // rich-text editors do), not only an editable area of the page.
    bool declaredTextbox = false;
};

// A run of an element's text with one formatting: where it stands (offsets in characters), and what
// sets it apart from the element's defaults (weight, style, lines, colours, font, position).
struct AXTextRun {
    AXTextRange range;
    QMap<QString, QString> formatting;
    bool operator==(const AXTextRun &) const = default;
};

// What the inspection may learn about another application's focused element: roles, subroles, flags,
// attribute names, settability and the selected range. Its text only where the user asked for it to be
// corrected, to find where each corrected word stands (`focusedFieldText`), and after our own changes
// to compare it with what they should have left (`textEquals`); never a password field's.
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
    // "AXSelectedTextRange", read as offsets; without a selection, the caret as an empty range (outside
    // an inspection; an inspection reads it as {0, 0}).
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
    // Replaces `range` of the element's text with `text` through the application's own editing; false
    // when it could not. Only to put back a field that a late paste changed.
    virtual bool replaceText(const AXElement &element, AXTextRange range, const QString &text) = 0;
    // A field changed where its words stand. These ask the application without holding the caller's
    // event loop: each question travels as a message, and the answer resumes the caller.
    //
    // The text of the field that holds `element` (a focused element), cut into the pieces its elements
    // show; absent when the field cannot be read whole (no text interface, a password field, too large
    // a field, an application that stopped answering).
    virtual QCoro::Task<std::optional<AXFieldText>> fieldText(AXElement element) = 0;
    // Whether the element's text reads `expected` at `range` (offsets in characters) and, when given,
    // is `length` characters long; absent when it cannot be read. `count`, when given, gets the
    // element's length.
    virtual QCoro::Task<std::optional<bool>> textReads(AXElement element, AXTextRange range, QString expected,
                                                       std::optional<qint64> length, qint64 *count = nullptr) = 0;
    // The element's selection; without one, its caret as an empty range.
    virtual QCoro::Task<std::optional<AXTextRange>> textSelection(AXElement element) = 0;
    // Selects `range` of the element's text (a caret where it is empty), as the user would; false when
    // the element refused. The application shows the selection in its own time.
    virtual QCoro::Task<bool> selectText(AXElement element, AXTextRange range) = 0;
    // The run of the element's text with one formatting that holds the character at `offset`; absent
    // when it cannot be read.
    virtual QCoro::Task<std::optional<AXTextRun>> textRun(AXElement element, qint64 offset)
    {
        Q_UNUSED(element);
        Q_UNUSED(offset);
        co_return std::nullopt;
    }
    // The focused object as the application last told (no question asked), where one is known.
    virtual std::optional<AXElement> lastFocusedElement() { return std::nullopt; }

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

#pragma once

#include "core/Clock.h"
#include "platform/Accessibility.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel::test {

// A scripted accessibility tree. Nodes are built by the test; every call is counted, and a node can
// be "hung": each call on it costs `hangSeconds` of virtual time and counts as timed out.
class FakeAccessibility final : public Accessibility {
public:
    struct Node {
        QString name; // for test messages only
        std::optional<QString> role;
        std::optional<QString> subrole;
        std::optional<bool> editable;
        bool rangeSettable = false;
        std::optional<QSet<QString>> attributeNames;
        std::optional<AXTextRange> selectedRange;
        std::optional<qint32> pid;
        bool terminal = false;
        // The field's text as it stands, for the check after a paste; none: unreadable.
        std::function<std::optional<QString>()> text;
        int textReads = 0;
        // Takes a range out of the field's text; none: not editable through accessibility.
        std::function<void(AXTextRange)> deleteText;
        // The run of one formatting at an offset; none: the text tells no formatting.
        std::function<std::optional<AXTextRun>(qint64)> run;
        // Links do not own: a tree has cycles (a parent and its focused child), so the test holds
        // every node it builds, and a link to a node gone reads as absent.
        std::weak_ptr<Node> focused; // "AXFocusedUIElement"
        std::weak_ptr<Node> parent;
        std::weak_ptr<Node> editableAncestor;
        std::weak_ptr<Node> highestEditableAncestor;
        bool hung = false;
    };
    using NodePtr = std::shared_ptr<Node>;

    static NodePtr node(const QString &name, std::optional<QString> role = std::nullopt)
    {
        auto n = std::make_shared<Node>();
        n->name = name;
        n->role = std::move(role);
        return n;
    }
    static AXElement element(const NodePtr &n) { return n ? AXElement(n) : AXElement(); }
    static const Node *nodeOf(const AXElement &e) { return static_cast<const Node *>(e.handle()); }

    // Application roots by pid, and the focus the desktop as a whole reports.
    QHash<qint32, NodePtr> applications;
    NodePtr systemWideFocus;

    // Each call advances this clock by `callCost` (a hung node by `hangSeconds` instead), when set.
    std::function<void(double)> advanceClock;
    double callCost = 0;
    double hangSeconds = 0.5;

    // Answers of requestEnhancedUserInterface, in order; `success` once they run out.
    QList<AXError> enhancedResults;
    struct EnhancedRequest {
        qint32 pid;
        std::optional<double> timeout;
    };
    QList<EnhancedRequest> enhancedRequests;
    std::function<void()> onEnhancedRequest;

    int calls = 0;

    // The text of the field that holds an element, as the test scripts it.
    std::function<std::optional<AXFieldText>(const AXElement &)> fieldTexts;
    // Selections asked for, and the application's answer to each (refused when unset).
    std::function<bool(const AXElement &, AXTextRange)> onSelect;
    // Replacements asked for through the application's editing, and its answer (refused when unset).
    std::function<bool(const AXElement &, AXTextRange, const QString &)> onReplace;

    AXElement applicationElement(qint32 pid) override;
    AXElement systemWideElement() override;
    std::optional<AXElement> elementAttribute(const AXElement &element, const QString &attribute) override;
    std::optional<QString> stringAttribute(const AXElement &element, const QString &attribute) override;
    std::optional<bool> boolAttribute(const AXElement &element, const QString &attribute) override;
    std::optional<QSet<QString>> attributeNames(const AXElement &element) override;
    bool isAttributeSettable(const AXElement &element, const QString &attribute) override;
    std::optional<AXTextRange> selectedTextRange(const AXElement &element) override;
    std::optional<qint64> characterCount(const AXElement &element) override;
    std::optional<bool> textEquals(const AXElement &element, std::optional<AXTextRange> range,
                                   const QString &expected) override;
    std::optional<bool> textHoldsObjects(const AXElement &element) override;
    bool deleteText(const AXElement &element, AXTextRange range) override;
    bool replaceText(const AXElement &element, AXTextRange range, const QString &text) override;
    QCoro::Task<std::optional<AXFieldText>> fieldText(AXElement element) override;
    QCoro::Task<std::optional<bool>> textReads(AXElement element, AXTextRange range, QString expected,
                                               std::optional<qint64> length, qint64 *count = nullptr) override;
    QCoro::Task<std::optional<AXTextRange>> textSelection(AXElement element) override;
    QCoro::Task<bool> selectText(AXElement element, AXTextRange range) override;
    QCoro::Task<std::optional<AXTextRun>> textRun(AXElement element, qint64 offset) override;
    std::optional<AXElement> lastFocusedElement() override { return lastFocus; }
    // The focus the application last told of; none: it told nothing.
    std::optional<AXElement> lastFocus;
    std::optional<qint32> processIdentifier(const AXElement &element) override;
    bool isSameElement(const AXElement &a, const AXElement &b) override;
    bool isTerminal(const AXElement &element) override;
    AXError requestEnhancedUserInterface(qint32 pid, std::optional<double> messagingTimeout) override;
    quint64 timedOutCalls() const override { return m_timeouts; }

private:
    // Counts the call; false when the node does not answer.
    bool answer(const AXElement &element);

    NodePtr m_systemWide = node(QStringLiteral("system-wide"));
    quint64 m_timeouts = 0;
};

} // namespace qorvel::test

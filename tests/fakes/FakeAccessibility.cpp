#include "FakeAccessibility.h"

namespace qorvel::test {

bool FakeAccessibility::answer(const AXElement &element)
{
    ++calls;
    const Node *n = nodeOf(element);
    if (n && n->hung) {
        ++m_timeouts;
        if (advanceClock)
            advanceClock(hangSeconds);
        return false;
    }
    if (advanceClock && callCost > 0)
        advanceClock(callCost);
    return n != nullptr;
}

AXElement FakeAccessibility::applicationElement(qint32 pid)
{
    ++calls;
    return element(applications.value(pid));
}

AXElement FakeAccessibility::systemWideElement()
{
    return element(m_systemWide);
}

std::optional<AXElement> FakeAccessibility::elementAttribute(const AXElement &e, const QString &attribute)
{
    if (!answer(e))
        return std::nullopt;
    const Node *n = nodeOf(e);
    NodePtr value;
    if (attribute == QLatin1String("AXFocusedUIElement"))
        value = n == m_systemWide.get() ? systemWideFocus : n->focused.lock();
    else if (attribute == QLatin1String("AXParent"))
        value = n->parent.lock();
    else if (attribute == QLatin1String("AXEditableAncestor"))
        value = n->editableAncestor.lock();
    else if (attribute == QLatin1String("AXHighestEditableAncestor"))
        value = n->highestEditableAncestor.lock();
    if (!value)
        return std::nullopt;
    return element(value);
}

std::optional<QString> FakeAccessibility::stringAttribute(const AXElement &e, const QString &attribute)
{
    if (!answer(e))
        return std::nullopt;
    if (attribute == QLatin1String("AXRole"))
        return nodeOf(e)->role;
    if (attribute == QLatin1String("AXSubrole"))
        return nodeOf(e)->subrole;
    return std::nullopt;
}

std::optional<bool> FakeAccessibility::boolAttribute(const AXElement &e, const QString &attribute)
{
    if (!answer(e) || attribute != QLatin1String("AXIsEditable"))
        return std::nullopt;
    return nodeOf(e)->editable;
}

std::optional<QSet<QString>> FakeAccessibility::attributeNames(const AXElement &e)
{
    if (!answer(e))
        return std::nullopt;
    return nodeOf(e)->attributeNames;
}

bool FakeAccessibility::isAttributeSettable(const AXElement &e, const QString &attribute)
{
    return answer(e) && attribute == QLatin1String("AXSelectedTextRange") && nodeOf(e)->rangeSettable;
}

std::optional<AXTextRange> FakeAccessibility::selectedTextRange(const AXElement &e)
{
    if (!answer(e))
        return std::nullopt;
    return nodeOf(e)->selectedRange;
}

std::optional<qint64> FakeAccessibility::characterCount(const AXElement &e)
{
    if (!answer(e) || !nodeOf(e)->text)
        return std::nullopt;
    const auto text = nodeOf(e)->text();
    return text ? std::optional<qint64>(text->size()) : std::nullopt;
}

std::optional<bool> FakeAccessibility::textEquals(const AXElement &e, std::optional<AXTextRange> range,
                                                  const QString &expected)
{
    if (!answer(e) || !nodeOf(e)->text || nodeOf(e)->subrole == QLatin1String("AXSecureTextField"))
        return std::nullopt;
    const auto text = nodeOf(e)->text();
    ++const_cast<Node *>(nodeOf(e))->textReads;
    if (!text)
        return std::nullopt;
    return (range ? text->mid(range->location, range->length) : *text) == expected;
}

std::optional<bool> FakeAccessibility::textHoldsObjects(const AXElement &e)
{
    if (!answer(e) || !nodeOf(e)->text || nodeOf(e)->subrole == QLatin1String("AXSecureTextField"))
        return std::nullopt;
    const auto text = nodeOf(e)->text();
    return text ? std::optional(text->contains(QChar(0xFFFC))) : std::nullopt;
}

bool FakeAccessibility::deleteText(const AXElement &e, AXTextRange range)
{
    if (!answer(e) || !nodeOf(e)->deleteText)
        return false;
    nodeOf(e)->deleteText(range);
    return true;
}

bool FakeAccessibility::replaceText(const AXElement &e, AXTextRange range, const QString &text)
{
    return answer(e) && onReplace && onReplace(e, range, text);
}

QCoro::Task<std::optional<AXFieldText>> FakeAccessibility::fieldText(AXElement e)
{
    if (!answer(e) || !fieldTexts)
        co_return std::nullopt;
    co_return fieldTexts(e);
}

QCoro::Task<std::optional<bool>> FakeAccessibility::textReads(AXElement e, AXTextRange range, QString expected,
                                                              std::optional<qint64> length, qint64 *count)
{
    if (!answer(e) || !nodeOf(e)->text)
        co_return std::nullopt;
    const auto text = nodeOf(e)->text();
    ++const_cast<Node *>(nodeOf(e))->textReads;
    if (!text)
        co_return std::nullopt;
    const qint64 characters = text->toUcs4().size();
    if (count)
        *count = characters;
    co_return (!length || *length == characters) && text->mid(range.location, range.length) == expected;
}

QCoro::Task<std::optional<AXTextRun>> FakeAccessibility::textRun(AXElement e, qint64 offset)
{
    if (!answer(e) || !nodeOf(e)->run)
        co_return std::nullopt;
    co_return nodeOf(e)->run(offset);
}

QCoro::Task<std::optional<AXTextRange>> FakeAccessibility::textSelection(AXElement e)
{
    co_return selectedTextRange(e);
}

QCoro::Task<bool> FakeAccessibility::selectText(AXElement e, AXTextRange range)
{
    co_return answer(e) && onSelect && onSelect(e, range);
}

std::optional<qint32> FakeAccessibility::processIdentifier(const AXElement &e)
{
    if (!answer(e))
        return std::nullopt;
    return nodeOf(e)->pid;
}

bool FakeAccessibility::isSameElement(const AXElement &a, const AXElement &b)
{
    return a.handle() == b.handle();
}

bool FakeAccessibility::isTerminal(const AXElement &e)
{
    return answer(e) && nodeOf(e)->terminal;
}

AXError FakeAccessibility::requestEnhancedUserInterface(qint32 pid, std::optional<double> messagingTimeout)
{
    enhancedRequests.append({pid, messagingTimeout});
    if (onEnhancedRequest)
        onEnhancedRequest();
    return enhancedResults.isEmpty() ? AXError::success : enhancedResults.takeFirst();
}

} // namespace qorvel::test

#include "FakePasteboard.h"

namespace qorvel::test {

QStringList FakePasteboard::types() const
{
    QStringList result;
    if (item && !typesUnanswered)
        for (const auto &[type, bytes] : *item)
            result.append(type);
    return result;
}

QCoro::Task<void> FakePasteboard::awaitOwner()
{
    if (!m_ours && item) {
        ++foreignReads;
        if (ownerDelay)
            co_await ownerDelay();
    }
}

QCoro::Task<std::optional<QStringList>> FakePasteboard::readListedTypes()
{
    co_await awaitOwner();
    if (typesUnanswered && item)
        co_return std::nullopt;
    co_return types();
}

QCoro::Task<PasteboardReading> FakePasteboard::readValues(QStringList asked)
{
    co_await awaitOwner();
    PasteboardReading reading;
    for (const QString &type : std::as_const(asked)) {
        if (unanswered.contains(type) && peek(type))
            reading.unanswered.append(type);
        else if (!unreadable.contains(type))
            if (const auto bytes = peek(type))
                reading.values.append({type, *bytes});
    }
    co_return reading;
}

QCoro::Task<std::optional<QString>> FakePasteboard::readString()
{
    co_await awaitOwner();
    for (const char *type : {"text/plain;charset=utf-8", "text/plain"})
        if (!unreadable.contains(QString::fromLatin1(type)) && !unanswered.contains(QString::fromLatin1(type)))
            if (const auto bytes = peek(QString::fromLatin1(type)))
                co_return QString::fromUtf8(*bytes);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FakePasteboard::readFocusedSelection()
{
    ++focusedSelectionReads;
    // A copy: GCC 12 moves the operand of co_return, a member's too.
    std::optional<QString> current = selection;
    co_return current;
}

std::optional<QByteArray> FakePasteboard::ownData(const QString &type)
{
    return m_ours ? peek(type) : std::nullopt;
}

std::optional<QString> FakePasteboard::string() const
{
    for (const char *type : {"text/plain;charset=utf-8", "text/plain"})
        if (const auto bytes = peek(QString::fromLatin1(type)))
            return QString::fromUtf8(*bytes);
    return std::nullopt;
}

bool FakePasteboard::serveToApplication(quint32 application, const PasteboardValues &values)
{
    if (!m_ours || !item)
        return false;
    served = Served{application, values};
    return true;
}

bool FakePasteboard::userActedSince(quint64 mark, quint32 application, UserAction action)
{
    for (qsizetype i = qsizetype(mark); i < m_userActions.size(); ++i)
        if (m_userActions.at(i) == std::pair{application, action})
            return true;
    return false;
}

void FakePasteboard::userActs(quint32 application, UserAction action)
{
    m_userActions.append({application, action});
    if (action == UserAction::paste && served && served->application == application)
        served.reset();
}

std::optional<PasteboardValues> FakePasteboard::fetch(const QString &type, quint32 application)
{
    const bool fromServed = served && served->application == application;
    const std::optional<PasteboardValues> answered = itemFor(application);
    if (answered && std::any_of(answered->cbegin(), answered->cend(), [&](const auto &v) { return v.first == type; })
        && m_ours)
        Q_EMIT dataRequested(type, focused == application, application, fromServed);
    return answered;
}

std::optional<PasteboardValues> FakePasteboard::itemFor(std::optional<quint32> application) const
{
    if (served && application == served->application)
        return served->item;
    return item;
}

std::optional<QByteArray> FakePasteboard::peek(const QString &type) const
{
    if (item)
        for (const auto &[t, bytes] : *item)
            if (t == type)
                return bytes;
    return std::nullopt;
}

void FakePasteboard::clear()
{
    ++clears;
    item.reset();
    m_owner.reset();
    m_ours = false;
    served.reset();
    unreadable.clear();
    unanswered.clear();
    typesUnanswered = false;
    bump();
}

void FakePasteboard::write(const PasteboardValues &values)
{
    ++writes;
    item = values;
    m_owner.reset();
    m_ours = true;
    served.reset();
    unreadable.clear();
    unanswered.clear();
    typesUnanswered = false;
    bump();
}

void FakePasteboard::externalWrite(const PasteboardValues &values, bool byFocusedApplication)
{
    item = values;
    m_owner = byFocusedApplication ? focused.value_or(backgroundApplication) : backgroundApplication;
    m_ours = false;
    served.reset();
    unreadable.clear();
    unanswered.clear();
    typesUnanswered = false;
    bump();
}

void FakePasteboard::bump()
{
    ++m_changeCount;
    Q_EMIT changed();
}

QCoro::Task<bool> FakePasteboard::handOverOnExit(double)
{
    handedOver.append(item);
    co_return item.has_value();
}

} // namespace qorvel::test

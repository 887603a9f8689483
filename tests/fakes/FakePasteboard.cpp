#include "FakePasteboard.h"

namespace qorvel::test {

QStringList FakePasteboard::types()
{
    QStringList result;
    if (item && !typesUnanswered)
        for (const auto &[type, bytes] : *item)
            result.append(type);
    return result;
}

std::optional<QStringList> FakePasteboard::listedTypes()
{
    if (typesUnanswered && item)
        return std::nullopt;
    return types();
}

std::optional<QByteArray> FakePasteboard::data(const QString &type)
{
    if (unreadable.contains(type) || unanswered.contains(type))
        return std::nullopt;
    return peek(type);
}

PasteboardValues FakePasteboard::dataOfTypes(const QStringList &types, QStringList *unansweredTypes)
{
    if (unansweredTypes)
        for (const QString &type : types)
            if (unanswered.contains(type) && peek(type))
                unansweredTypes->append(type);
    return Pasteboard::dataOfTypes(types);
}

bool FakePasteboard::serveToApplication(quint32 application, const PasteboardValues &values)
{
    if (!m_ours || !item)
        return false;
    served = Served{application, values};
    return true;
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

std::optional<QString> FakePasteboard::string()
{
    for (const char *type : {"text/plain;charset=utf-8", "text/plain"})
        if (auto bytes = data(QString::fromLatin1(type)))
            return QString::fromUtf8(*bytes);
    return std::nullopt;
}

void FakePasteboard::clear()
{
    ++clears;
    item.reset();
    m_focusedOwner = false;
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
    m_focusedOwner = false;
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
    m_focusedOwner = byFocusedApplication;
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

} // namespace qorvel::test

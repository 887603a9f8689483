#include "capture/CapturedText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace qorvel {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

} // namespace

qint64 CapturedText::characterCount(const QString &text)
{
    qint64 count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool CapturedText::isValidCandidate(const QString &text) { return !text.trimmed().isEmpty(); }

bool CapturedText::hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

bool CapturedText::endsWithLineBreak(const QString &text) { return !text.isEmpty() && isLineBreak(text.back()); }

bool CapturedText::hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace qorvel

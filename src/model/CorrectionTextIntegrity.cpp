#include "model/CorrectionTextIntegrity.h"

#include <QTextBoundaryFinder>

namespace qorvel {

namespace {

// A code unit of the trim set: Qt's space test is exactly Unicode White_Space (Z* categories,
// U+0009..U+000D, U+0085), the same set as the platform's whitespace-and-newline set. All of it
// lies in the Basic Multilingual Plane, so testing unit by unit is testing scalar by scalar.
bool inTrimSet(QChar unit) { return unit.isSpace(); }

// Whether the character (grapheme cluster) starting at `position` is whitespace: its first scalar
// has the White_Space property. No surrogate is a space, so the first unit decides.
bool isWhitespaceCharacter(const QString &text, qsizetype position)
{
    return position >= 0 && position < text.size() && inTrimSet(text.at(position));
}

struct Boundaries {
    qsizetype leadingEnd = 0;    // end of the leading whitespace run
    qsizetype trailingStart = 0; // start of the trailing whitespace run
    bool blank = true;
};

// Finds the whitespace runs at both ends, walking by grapheme cluster so that a space carrying a
// combining mark, or a carriage return with its line feed, counts as one whitespace character.
Boundaries boundariesOf(const QString &text)
{
    Boundaries result;
    const qsizetype length = text.size();
    result.leadingEnd = length;
    result.trailingStart = length;
    if (length == 0)
        return result;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    while (position < length) {
        if (!isWhitespaceCharacter(text, position))
            break;
        finder.setPosition(position);
        qsizetype next = finder.toNextBoundary();
        position = next < 0 ? length : next;
    }
    result.leadingEnd = position;
    if (position == length)
        return result; // blank: the whole text is the leading run
    result.blank = false;

    finder.toEnd();
    qsizetype end = length;
    while (end > result.leadingEnd) {
        const qsizetype start = finder.toPreviousBoundary();
        if (start < 0 || !isWhitespaceCharacter(text, start))
            break;
        end = start;
    }
    result.trailingStart = end;
    return result;
}

} // namespace

QString CorrectionTextIntegrity::preservingBoundaryWhitespace(const QString &corrected,
                                                              const QString &original)
{
    const Boundaries b = boundariesOf(original);
    if (b.blank)
        return original;

    qsizetype coreStart = 0;
    qsizetype coreEnd = corrected.size();
    while (coreStart < coreEnd && inTrimSet(corrected.at(coreStart)))
        ++coreStart;
    while (coreEnd > coreStart && inTrimSet(corrected.at(coreEnd - 1)))
        --coreEnd;

    QString result;
    result.reserve(b.leadingEnd + (coreEnd - coreStart) + (original.size() - b.trailingStart));
    result.append(QStringView(original).first(b.leadingEnd));
    result.append(QStringView(corrected).sliced(coreStart, coreEnd - coreStart));
    result.append(QStringView(original).sliced(b.trailingStart));
    return result;
}

QString CorrectionTextIntegrity::normalizedCorrection(const QString &corrected, const QString &original)
{
    QString result = preservingBoundaryWhitespace(corrected, original);
    if (!boundariesOf(result).blank)
        return result;
    return original;
}

bool CorrectionTextIntegrity::isEquivalent(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace qorvel

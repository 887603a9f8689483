#include "capture/FieldCharacters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace qorvel::FieldCharacters {

qint64 count(QStringView text) { return text.toUcs4().size(); }

qsizetype unitsOf(const QString &text, qint64 characters)
{
    qsizetype at = 0;
    for (qint64 seen = 0; seen < characters && at < text.size(); ++seen)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    return at;
}

QString joined(const QList<QString> &texts)
{
    QString all;
    for (const QString &text : texts)
        all += text;
    return all.normalized(QString::NormalizationForm_C);
}

QString words(const QString &text)
{
    QString kept;
    for (const QChar c : text.normalized(QString::NormalizationForm_C))
        if (!c.isSpace() && c != QChar(0xFEFF) && c != QChar(0x200B) && c != QChar(0xFFFC) && c != QChar(0xAD))
            kept += c;
    return kept;
}

QString withoutMarks(QString text) { return text.remove(QChar(0xFEFF)).remove(QChar(0x200B)); }

QString spacesAlike(QString text) { return text.replace(QChar(noBreakSpace), u' '); }

QString graphemeFrom(const QString &text, qsizetype at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    const qsizetype end = graphemes.toNextBoundary();
    return end > at ? text.mid(at, end - at) : QString();
}

QString graphemeUpTo(const QString &text, qsizetype at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    const qsizetype start = graphemes.toPreviousBoundary();
    return start >= 0 && start < at ? text.mid(start, at - start) : QString();
}

bool hasRightToLeft(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

} // namespace qorvel::FieldCharacters

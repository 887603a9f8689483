#include "foundation/SparkleVersionComparator.h"

#include <QList>

namespace qorvel::SparkleVersionComparator {

namespace {

enum class PartType { number, period, text };

struct Part {
    PartType type;
    QString text;
};

PartType typeOf(QChar c)
{
    if (c.isDigit() && c.unicode() < 0x80)
        return PartType::number;
    if (c == u'.')
        return PartType::period;
    return PartType::text;
}

QList<Part> split(const QString &version)
{
    QList<Part> parts;
    for (QChar c : version) {
        if (c.isSpace())
            continue;
        const PartType type = typeOf(c);
        // Digits and letters gather into runs; every period stands alone.
        if (!parts.isEmpty() && parts.last().type == type && type != PartType::period)
            parts.last().text += c;
        else
            parts.append({type, QString(c)});
    }
    return parts;
}

int compareNumbers(QString a, QString b)
{
    // Arbitrary length: strip leading zeros, then the longer is larger.
    while (a.size() > 1 && a.front() == u'0')
        a.remove(0, 1);
    while (b.size() > 1 && b.front() == u'0')
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

int compare(const QString &a, const QString &b)
{
    const QList<Part> partsA = split(a);
    const QList<Part> partsB = split(b);
    const qsizetype common = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < common; ++i) {
        const Part &pa = partsA.at(i);
        const Part &pb = partsB.at(i);
        if (pa.type == pb.type) {
            int result = 0;
            if (pa.type == PartType::number)
                result = compareNumbers(pa.text, pb.text);
            else if (pa.type == PartType::text)
                result = pa.text.compare(pb.text);
            if (result != 0)
                return sign(result);
            continue;
        }
        // Text against anything else: the other side is newer ("1.0" > "1.0b").
        if (pa.type != PartType::text && pb.type == PartType::text)
            return 1;
        if (pa.type == PartType::text && pb.type != PartType::text)
            return -1;
        // A number against a period: the number is newer.
        return pa.type == PartType::number ? 1 : -1;
    }
    if (partsA.size() == partsB.size())
        return 0;
    // One side goes on: a further text part marks a pre-release of the shorter version, a further
    // number or period a later version.
    const bool aLonger = partsA.size() > partsB.size();
    const Part &extra = aLonger ? partsA.at(common) : partsB.at(common);
    const int longerIsNewer = extra.type == PartType::text ? -1 : 1;
    return aLonger ? longerIsNewer : -longerIsNewer;
}

} // namespace qorvel::SparkleVersionComparator

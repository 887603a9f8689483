#include "server/corrections/WordFrequencies.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace qorvel::server {

namespace {

// Half the smallest count in the list: rarer than any word counted.
constexpr double UncountedWord = 0.5;
// A contraction's rarest part was also counted in every other contraction it makes ("control" in
// "control's" and "control"): the contraction is taken as a twentieth as common.
const double ContractionShare = std::log(1.0 / 20.0);

} // namespace

const WordFrequencies &WordFrequencies::english()
{
    static const WordFrequencies frequencies(QStringLiteral(":/qorvel/server/en-word-frequencies.txt"));
    return frequencies;
}

WordFrequencies::WordFrequencies(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    double total = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const double count = space > 0 ? line.mid(space + 1).toDouble(&ok) : 0;
        if (!ok || count <= 0)
            continue;
        const QString word = QString::fromUtf8(line.left(space));
        m_counts.insert(word, count);
        m_byFirstLetter[word.at(0)].append(word);
        total += count;
    }
    m_logTotal = std::log(std::max(total, 1.0));
}

double WordFrequencies::logShareOfPart(QStringView part) const
{
    return std::log(m_counts.value(part.toString().toLower(), UncountedWord)) - m_logTotal;
}

double WordFrequencies::logShare(QStringView phrase) const
{
    // The words of a phrase are taken as independent; the parts of a contraction were counted apart,
    // each at least as often as the contraction, so its rarest part stands for it.
    double total = 0;
    double rarestPart = 0;
    bool inWord = false;
    bool contraction = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= phrase.size(); ++i) {
        const QChar c = i < phrase.size() ? phrase.at(i) : QChar(u' ');
        if (c.isLetter() || c.isMark())
            continue;
        if (i > start) {
            const double share = logShareOfPart(phrase.mid(start, i - start));
            rarestPart = inWord ? std::min(rarestPart, share) : share;
            inWord = true;
        }
        start = i + 1;
        if (c == u'\'' || c == QChar(0x2019)) {
            contraction = true;
        } else if (inWord) {
            total += rarestPart + (contraction ? ContractionShare : 0.0);
            inWord = false;
            contraction = false;
        }
    }
    return total;
}

} // namespace qorvel::server

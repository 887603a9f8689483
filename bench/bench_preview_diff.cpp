// The change preview of a pasted correction, with the chunking the same text goes through first.
// Run: bench_preview_diff [-tickcounter | -iterations N]; build in Release for meaningful figures.
#include "correction/pipeline/CorrectionChunker.h"
#include "correction/preview/CorrectionPreviewDiff.h"

#include <QRegularExpression>
#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

const QString sentence = u"Teh quick brown fox jumps over the lazy dog, agian and again; it's well-known. "_s;

QString original(qsizetype units)
{
    QString text;
    while (text.size() < units)
        text += sentence;
    text.truncate(units);
    return text;
}

// Every seventh word altered or recased, and a full stop added now and then: scattered changes.
QString corrected(const QString &text)
{
    QStringList words = text.split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i % 7 == 3)
            words[i] = words[i] + u"s"_s;
        else if (i % 11 == 5)
            words[i] = words[i].toUpper();
        else if (i % 13 == 8)
            words[i] += u"."_s;
    }
    return words.join(u' ');
}

int meaningfulTokens(const QString &text)
{
    static const QRegularExpression token(u"[\\w'\u2019-]+|[^\\w\\s'\u2019-]+"_s);
    int count = 0;
    for (auto it = token.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The longest prose whose original and corrected forms both stay within 450 words and punctuation
// runs: the largest text that is still diffed.
QString atTokenBound()
{
    qsizetype units = 3000;
    while (meaningfulTokens(original(units)) > 450 || meaningfulTokens(corrected(original(units))) > 450)
        units -= 10;
    return original(units);
}

} // namespace

class PreviewDiffBench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chunkingAndDiff_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("9000 units (above the token bound)") << original(9000) << false;
        QTest::newRow("2000 units") << original(2000) << true;
        QTest::newRow("450 tokens (at the token bound)") << atTokenBound() << true;
    }

    void chunkingAndDiff()
    {
        QFETCH(QString, original);
        QFETCH(bool, highlighted);
        const QString fixed = corrected(original);
        const CorrectionChunker chunker(9000);
        QList<CorrectionPreviewSegment> segments;
        QBENCHMARK {
            const QStringList chunks = chunker.chunks(original);
            Q_UNUSED(chunks);
            segments = CorrectionPreviewDiff::segments(original, fixed);
        }
        QCOMPARE(segments.size() > 1, highlighted);
    }

    void diffOnly_data() { chunkingAndDiff_data(); }
    void diffOnly()
    {
        QFETCH(QString, original);
        QFETCH(bool, highlighted);
        const QString fixed = corrected(original);
        QList<CorrectionPreviewSegment> segments;
        QBENCHMARK {
            segments = CorrectionPreviewDiff::segments(original, fixed);
        }
        QCOMPARE(segments.size() > 1, highlighted);
    }

    // The chunker alone, for comparison with the rows above.
    void chunkingOnly_data() { chunkingAndDiff_data(); }
    void chunkingOnly()
    {
        QFETCH(QString, original);
        const CorrectionChunker chunker(9000);
        QStringList chunks;
        QBENCHMARK {
            chunks = chunker.chunks(original);
        }
        QCOMPARE(chunks.join(QString()), original);
    }
};

QTEST_GUILESS_MAIN(PreviewDiffBench)
#include "bench_preview_diff.moc"

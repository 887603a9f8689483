// The change preview of a pasted correction, with the chunking the same text goes through first.
// Run: bench_preview_diff [-tickcounter | -iterations N]; build in Release for meaningful figures.
#include "correction/pipeline/CorrectionChunker.h"
#include "correction/preview/CorrectionPreviewDiff.h"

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

} // namespace

class PreviewDiffBench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chunkingAndDiff_data()
    {
        QTest::addColumn<QString>("original");
        QTest::newRow("9000 units (above the token bound)") << original(9000);
        QTest::newRow("2000 units") << original(2000);
        // About 450 meaningful tokens: the largest text that is still diffed.
        QTest::newRow("2450 units (at the token bound)") << original(2450);
    }

    void chunkingAndDiff()
    {
        QFETCH(QString, original);
        const QString fixed = corrected(original);
        const CorrectionChunker chunker(9000);
        QList<CorrectionPreviewSegment> segments;
        QBENCHMARK {
            const QStringList chunks = chunker.chunks(original);
            Q_UNUSED(chunks);
            segments = CorrectionPreviewDiff::segments(original, fixed);
        }
        QVERIFY(!segments.isEmpty());
        qInfo("%lld segments", qlonglong(segments.size()));
    }

    void diffOnly_data() { chunkingAndDiff_data(); }
    void diffOnly()
    {
        QFETCH(QString, original);
        const QString fixed = corrected(original);
        QList<CorrectionPreviewSegment> segments;
        QBENCHMARK {
            segments = CorrectionPreviewDiff::segments(original, fixed);
        }
        QVERIFY(!segments.isEmpty());
    }
};

QTEST_GUILESS_MAIN(PreviewDiffBench)
#include "bench_preview_diff.moc"

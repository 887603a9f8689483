// Chunking and boundary whitespace of captured texts of typical and very large sizes.
// Run: bench_chunking [-tickcounter | -iterations N]; build in Release for meaningful figures.
#include "model/CorrectionTextIntegrity.h"
#include "correction/pipeline/CorrectionChunker.h"

#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

QString filled(const QString &unit, qsizetype units)
{
    QString text;
    text.reserve(units);
    while (text.size() < units)
        text += unit;
    text.truncate(units);
    return text;
}

QString prose(qsizetype units)
{
    return filled(u"The quick brown fox jumps over the lazy dog, again and again. "
                  "Teh speling is wrnog here; fix it!\n"_s, units);
}

void addTexts()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("9000 prose") << prose(9000);
    QTest::newRow("9001 prose") << prose(9001);
    QTest::newRow("9000 one line") << filled(u"word "_s, 9000);
    QTest::newRow("100000 prose") << prose(100000);
    QTest::newRow("100000 one line") << filled(u"word, "_s, 100000);
    QTest::newRow("100000 no spaces") << QString(100000, u'x');
    QTest::newRow("100000 emoji and marks") << filled(u"\U0001F469\u200D\U0001F4BBe\u0301 "_s, 100000);
}

} // namespace

class ChunkingBench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chunking_data() { addTexts(); }
    void chunking()
    {
        QFETCH(QString, text);
        const CorrectionChunker chunker(9000);
        QStringList chunks;
        QBENCHMARK {
            chunks = chunker.chunks(text);
        }
        QVERIFY(chunks.join(QString()) == text);
    }

    void boundaryWhitespace_data() { addTexts(); }
    void boundaryWhitespace()
    {
        QFETCH(QString, text);
        const QString original = u"  \n"_s + text + u" \r\n"_s;
        const QString corrected = u"\n"_s + text + u"\t"_s;
        QString result;
        QBENCHMARK {
            result = CorrectionTextIntegrity::normalizedCorrection(corrected, original);
        }
        QVERIFY(result.size() == text.size() + 6 || text.back().isSpace());
    }
};

QTEST_GUILESS_MAIN(ChunkingBench)
#include "bench_chunking.moc"

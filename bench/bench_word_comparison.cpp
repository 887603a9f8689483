// The word comparison of a correction made where its words stand, on a 20,000-word field of 200
// paragraphs: where the corrected text differs (TextChanges::narrowed), where the copy stands in the
// field's pieces (FieldTextAlignment::align) and the edits that follow from both (edits, the words of
// each run of changes paired again). Each on a few slips, 400 (the most made one by one) slips or
// words split, half the words and nearly all of them changed; time per call.
// Run: bench_word_comparison [-iterations N]; build in Release for meaningful figures.
#include "model/FieldTextAlignment.h"
#include "model/TextChanges.h"

#include <QSet>
#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

constexpr int paragraphs = 200;
constexpr int wordsPerParagraph = 100;

const QStringList vocabulary = u"the quick brown fox jumps over lazy dog while seven bright wizards quietly "
                               "mix strong potions before dawn and every reader notices small"_s.split(u' ');

// Says `what` once per row (a benchmark function runs several times).
void sayOnce(const QString &what)
{
    static QSet<QString> said;
    const QString key = QString::fromLatin1(QTest::currentTestFunction()) + u'/' + QString::fromLatin1(QTest::currentDataTag());
    if (!said.contains(key)) {
        said.insert(key);
        qInfo("%s", qPrintable(what));
    }
}

// A slip as a hurried typist makes it: two letters swapped.
QString slipped(const QString &word)
{
    if (word.size() < 3)
        return word + u'x';
    QString s = word;
    std::swap(s[1], s[2]);
    return s == word ? word + u'x' : s;
}

struct Field {
    QList<FieldTextPiece> pieces;
    QString copied;
    QString corrected;
};

// How a word is written in the copy: as it should be, with two letters swapped, run together with the
// word after it (the correction splits it), or that and not capitalised ("infront" -> "In front").
enum class Slip { none, swapped, joined, joinedLowercase };

// The field with each word written as `slip` tells, and its correction. Its pieces are the paragraphs
// with a break between each two, as a browser shows them; the copy has a blank line there.
Field field(const std::function<Slip(int)> &slip)
{
    Field f;
    QStringList copiedParagraphs, correctedParagraphs;
    int n = 0;
    for (int p = 0; p < paragraphs; ++p) {
        QStringList wrong, right;
        bool joinNext = false;
        for (int w = 0; w < wordsPerParagraph; ++w, ++n) {
            const QString word = vocabulary.at((n * 7 + p) % vocabulary.size());
            const Slip how = w + 1 < wordsPerParagraph ? slip(n) : Slip::none;
            if (how == Slip::joinedLowercase) {
                QString capitalised = word;
                capitalised[0] = capitalised.at(0).toUpper();
                right << capitalised;
            } else {
                right << word;
            }
            const QString written = how == Slip::swapped ? slipped(word) : word;
            if (joinNext)
                wrong.last() += written;
            else
                wrong << written;
            joinNext = how == Slip::joined || how == Slip::joinedLowercase;
        }
        const QString shown = wrong.join(u' ') + u'.';
        if (p > 0)
            f.pieces.append({u"\n"_s, false, std::nullopt});
        f.pieces.append({shown, true, std::nullopt});
        copiedParagraphs << shown;
        correctedParagraphs << right.join(u' ') + u'.';
    }
    f.copied = copiedParagraphs.join(u"\n\n"_s);
    f.corrected = correctedParagraphs.join(u"\n\n"_s);
    return f;
}

void rows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("20000 words, 10 slips") << 0;
    QTest::newRow("20000 words, 1 in 50 changed (400)") << 1;
    QTest::newRow("20000 words, 1 in 50 split, half of them capitalised (400)") << 4;
    QTest::newRow("20000 words, half changed") << 2;
    QTest::newRow("20000 words, all but 1 in 50 changed") << 3;
}

Field fieldOf(int kind)
{
    const auto swappedWhere = [](const std::function<bool(int)> &changed) {
        return [changed](int n) { return changed(n) ? Slip::swapped : Slip::none; };
    };
    switch (kind) {
    case 0:
        return field(swappedWhere([](int n) { return n % 2000 == 1000; }));
    case 1:
        return field(swappedWhere([](int n) { return n % 50 == 25; }));
    case 2:
        return field(swappedWhere([](int n) { return n % 2 == 1; }));
    case 3:
        return field(swappedWhere([](int n) { return n % 50 != 0; }));
    default:
        return field([](int n) {
            return n % 50 != 25 ? Slip::none : n % 100 == 25 ? Slip::joined : Slip::joinedLowercase;
        });
    }
}

} // namespace

class WordComparisonBench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void narrowed_data() { rows(); }
    void narrowed()
    {
        QFETCH(int, kind);
        const Field f = fieldOf(kind);
        QList<TextChange> changes;
        QBENCHMARK {
            changes = TextChanges::narrowed(f.copied, f.corrected);
        }
        sayOnce(QString::number(changes.size()) + u" changes"_s);
    }

    void align_data() { rows(); }
    void align()
    {
        QFETCH(int, kind);
        const Field f = fieldOf(kind);
        std::optional<FieldTextAlignment> alignment;
        QBENCHMARK {
            alignment = FieldTextAlignment::align(f.pieces, f.copied, false);
        }
        QVERIFY(alignment);
    }

    void edits_data() { rows(); }
    void edits()
    {
        QFETCH(int, kind);
        const Field f = fieldOf(kind);
        const auto alignment = FieldTextAlignment::align(f.pieces, f.copied, false);
        QVERIFY(alignment);
        std::optional<QList<FieldTextEdit>> edits;
        QBENCHMARK {
            edits = alignment->edits(f.corrected);
        }
        // Past the comparison's bound what is left is one change, which may cross pieces: no edits then.
        sayOnce(edits ? QString::number(edits->size()) + u" edits"_s : u"no edits (cannot be placed)"_s);
    }
};

QTEST_GUILESS_MAIN(WordComparisonBench)
#include "bench_word_comparison.moc"

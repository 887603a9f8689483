// Finding the copied text's words in a field's text as accessibility shows it, and the edits that
// correct them where they stand. The pieces below are what Chromium, Firefox and Writer showed.
#include "model/FieldTextAlignment.h"

#include <QRandomGenerator>
#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

FieldTextPiece piece(const QString &text, bool editable = true)
{
    return FieldTextPiece{text, editable, std::nullopt};
}

FieldTextPiece selected(const QString &text, qsizetype from, qsizetype to)
{
    return FieldTextPiece{text, true, std::pair(from, to)};
}

const QString breakPiece = QStringLiteral("\n");

bool overObject(const QList<FieldTextPiece> &pieces, const FieldTextEdit &edit)
{
    return pieces.at(edit.piece).text.mid(edit.from, edit.to - edit.from).contains(QChar(0xFFFC))
        || edit.with.contains(QChar(0xFFFC));
}

} // namespace

Q_DECLARE_METATYPE(QList<FieldTextPiece>)

class FieldTextAlignmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case: the shown pieces, the copied text, its correction, and the pieces' texts afterwards.
    void correctsWhereTheWordsStand_data()
    {
        QTest::addColumn<QList<FieldTextPiece>>("pieces");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QStringList>("after");

        // Chromium: a heading, a paragraph whose link is an object of its own, a list whose items
        // start with their bullet, an image read as its name; the copy has blank lines and no bullets.
        const QList<FieldTextPiece> chromium{
            piece(QStringLiteral("Weekly teh report")), piece(breakPiece, false),
            piece(QStringLiteral("I beleive teh bold cat and ")), piece(QStringLiteral("teh link")),
            piece(QStringLiteral(" sat.")), piece(breakPiece, false),
            piece(QStringLiteral("\u2022 first teh item")), piece(breakPiece, false),
            piece(QStringLiteral("\u2022 second item")), piece(breakPiece, false),
            piece(QStringLiteral("An ")), piece(QStringLiteral("smile"), false),
            piece(QStringLiteral(" image and soft\u00ADhyphen teh."))};
        QTest::newRow("chromium whole field")
            << chromium << false
            << QStringLiteral("Weekly teh report\n\nI beleive teh bold cat and teh link sat.\n\nfirst teh item\nsecond "
                              "item\n\nAn smile image and softhyphen teh.")
            << QStringLiteral("Weekly the report\n\nI believe the bold cat and the link sat.\n\nfirst the item\nsecond "
                              "item\n\nAn smile image and softhyphen the.")
            << QStringList{QStringLiteral("Weekly the report"), breakPiece,
                           QStringLiteral("I believe the bold cat and "), QStringLiteral("the link"),
                           QStringLiteral(" sat."), breakPiece, QStringLiteral("\u2022 first the item"),
                           breakPiece, QStringLiteral("\u2022 second item"), breakPiece, QStringLiteral("An "),
                           QStringLiteral("smile"), QStringLiteral(" image and soft\u00ADhyphen the.")};

        // Writer: a list's bullet is a private character; its copy writes "\u2022" after spaces.
        QTest::newRow("writer bulleted list")
            << QList<FieldTextPiece>{piece(QStringLiteral("\uF095 first teh item")), piece(breakPiece, false),
                                     piece(QStringLiteral("\uF095 second teh item"))}
            << false << QStringLiteral("    \u2022 first teh item\n    \u2022 second teh item")
            << QStringLiteral("    \u2022 first the item\n    \u2022 second the item")
            << QStringList{QStringLiteral("\uF095 first the item"), breakPiece,
                           QStringLiteral("\uF095 second the item")};

        // A selection from the middle of one paragraph to the middle of the next.
        QTest::newRow("selection across paragraphs")
            << QList<FieldTextPiece>{selected(QStringLiteral("The first teh para."), 10, 19), piece(breakPiece, false),
                                     selected(QStringLiteral("Second teh one."), 0, 10)}
            << true << QStringLiteral("teh para.\n\nSecond teh") << QStringLiteral("the para.\n\nSecond the")
            << QStringList{QStringLiteral("The first the para."), breakPiece, QStringLiteral("Second the one.")};

        // An editor's copy that joins its list items with nothing between them, which the correction
        // parts with a space: the field parts them already.
        QTest::newRow("list items joined in the copy")
            << QList<FieldTextPiece>{piece(QStringLiteral("\u2022 first teh item")), piece(breakPiece, false),
                                     piece(QStringLiteral("\u2022 second teh item"))}
            << false << QStringLiteral("first teh itemsecond teh item")
            << QStringLiteral("first the item second the item")
            << QStringList{QStringLiteral("\u2022 first the item"), breakPiece, QStringLiteral("\u2022 second the item")};

        // A doubled word and a run of spaces, each collapsed.
        QTest::newRow("deletions")
            << QList<FieldTextPiece>{piece(QStringLiteral("the the cat  sat"))} << false
            << QStringLiteral("the the cat  sat") << QStringLiteral("the cat sat")
            << QStringList{QStringLiteral("the cat sat")};

        // Words split and letters of other scripts.
        QTest::newRow("insertion and scripts")
            << QList<FieldTextPiece>{piece(QStringLiteral("eachother \u043F\u0440\u0438\u0432\u0435\u0442 "
                                                          "\u0915\u0940 \U0001F600 ok"))}
            << false << QStringLiteral("eachother \u043F\u0440\u0438\u0432\u0435\u0442 \u0915\u0940 \U0001F600 ok")
            << QStringLiteral("each other \u043F\u0440\u0438\u0432\u0435\u0442 \u0915\u093F \U0001F600 OK")
            << QStringList{QStringLiteral("each other \u043F\u0440\u0438\u0432\u0435\u0442 \u0915\u093F \U0001F600 OK")};

        // A word capitalised and split, a join, other slips beside them: as a sentence of its own,
        // around emoji and right-to-left words, and spread over a web mail's lines, one piece a line,
        // with a signature that stays as it is.
        const auto sentence = [](const QString &text, const QString &correctedText) {
            return std::pair(QList<FieldTextPiece>{piece(text)}, std::pair(text, correctedText));
        };
        const QList<std::pair<const char *, std::pair<QList<FieldTextPiece>, std::pair<QString, QString>>>> sentences{
            {"capitalised split, then a slip",
             sentence(QStringLiteral("We were so hapy. infront of the house teh dog sat."),
                      QStringLiteral("We were so happy. In front of the house the dog sat."))},
            {"capitalised split, a slip before only",
             sentence(QStringLiteral("So hapy. infront of it"), QStringLiteral("So happy. In front of it"))},
            {"a join among slips",
             sentence(QStringLiteral("Teh dog went in to the house and teh cat sat."),
                      QStringLiteral("The dog went into the house and the cat sat."))},
            {"splits and joins in one sentence",
             sentence(QStringLiteral("Teh kids love eachother, alot of them went in to every thing tehre."),
                      QStringLiteral("The kids love each other, a lot of them went into everything there."))},
            {"case, split and join in one sentence",
             sentence(QStringLiteral("so hapy. infront of teh house we went in to the garden. infact it rained"),
                      QStringLiteral("So happy. In front of the house we went into the garden. In fact it rained"))},
            {"around emoji and right-to-left words",
             sentence(QStringLiteral("\U0001F600 hapy. infront \U0001F44D\U0001F3FD of \u05E9\u05DC\u05D5\u05DD teh "
                                     "house alot \U0001F468\u200D\U0001F469\u200D\U0001F467 in to "
                                     "\u0645\u0631\u062D\u0628\u0627"),
                      QStringLiteral("\U0001F600 happy. In front \U0001F44D\U0001F3FD of \u05E9\u05DC\u05D5\u05DD the "
                                     "house a lot \U0001F468\u200D\U0001F469\u200D\U0001F467 into "
                                     "\u0645\u0631\u062D\u0628\u0627"))},
        };
        for (const auto &[name, c] : sentences)
            QTest::newRow(name) << c.first << false << c.second.first << c.second.second
                                << QStringList{c.second.second};

        QTest::newRow("web mail lines")
            << QList<FieldTextPiece>{piece(QStringLiteral("Hi Sam,")), piece(breakPiece, false),
                                     piece(QStringLiteral("We were so hapy. infront of the house teh dog sat.")),
                                     piece(breakPiece, false),
                                     piece(QStringLiteral("It ran in to the garden. infact it was alot of fun.")),
                                     piece(breakPiece, false), piece(QStringLiteral("-- ")), piece(breakPiece, false),
                                     piece(QStringLiteral("Ann"))}
            << false
            << QStringLiteral("Hi Sam,\nWe were so hapy. infront of the house teh dog sat.\nIt ran in to the garden. "
                              "infact it was alot of fun.\n-- \nAnn")
            << QStringLiteral("Hi Sam,\nWe were so happy. In front of the house the dog sat.\nIt ran into the garden. "
                              "In fact it was a lot of fun.\n-- \nAnn")
            << QStringList{QStringLiteral("Hi Sam,"), breakPiece,
                           QStringLiteral("We were so happy. In front of the house the dog sat."), breakPiece,
                           QStringLiteral("It ran into the garden. In fact it was a lot of fun."), breakPiece,
                           QStringLiteral("-- "), breakPiece, QStringLiteral("Ann")};

        // Splits and joins at the ends of pieces: a link that is a piece of its own, a bold run whose
        // space ends it, a paragraph's first and last words.
        QTest::newRow("at the ends of pieces")
            << QList<FieldTextPiece>{piece(QStringLiteral("infact we sat ")), piece(QStringLiteral("infront")),
                                     piece(QStringLiteral(" of teh house, hapy. ")), piece(QStringLiteral("in ")),
                                     piece(QStringLiteral("to the garden it was alot")), piece(breakPiece, false),
                                     piece(QStringLiteral("infront"))}
            << false
            << QStringLiteral("infact we sat infront of teh house, hapy. in to the garden it was alot\n\ninfront")
            << QStringLiteral("In fact we sat in front of the house, happy. Into the garden it was a lot\n\nIn front")
            << QStringList{QStringLiteral("In fact we sat "), QStringLiteral("in front"),
                           QStringLiteral(" of the house, happy. "), QStringLiteral("In"),
                           QStringLiteral("to the garden it was a lot"), breakPiece, QStringLiteral("In front")};

        // Writer reads a comment's anchor as an object of its own (U+FFFC) that the copy does not hold:
        // it stays where it is, beside the changes and never within one, a space put in right before it
        // too.
        QTest::newRow("a comment's anchor")
            << QList<FieldTextPiece>{piece(QStringLiteral("It sat. teh\uFFFC dog ran by\uFFFC teh door, "
                                                          "on\uFFFCthe mat.")),
                                     piece(breakPiece, false), piece(QStringLiteral("\uFFFCteh end ofthe\uFFFC"))}
            << false << QStringLiteral("It sat. teh dog ran by teh door, onthe mat.\n\nteh end ofthe")
            << QStringLiteral("It sat. the dog ran by the door, on the mat.\n\nthe end of the")
            << QStringList{QStringLiteral("It sat. the\uFFFC dog ran by\uFFFC the door, on \uFFFCthe mat."), breakPiece,
                           QStringLiteral("\uFFFCthe end of the\uFFFC")};
        QTest::newRow("a space put in before a comment's anchor")
            << QList<FieldTextPiece>{piece(QStringLiteral("It sat on\uFFFCthe mat."))} << false
            << QStringLiteral("It sat onthe mat.") << QStringLiteral("It sat on the mat.")
            << QStringList{QStringLiteral("It sat on \uFFFCthe mat.")};
        QTest::newRow("a word split beside a comment's anchor")
            << QList<FieldTextPiece>{
                   piece(QStringLiteral("They sat infront\uFFFC of it, hapy. infront\uFFFC of teh house"))}
            << false << QStringLiteral("They sat infront of it, hapy. infront of teh house")
            << QStringLiteral("They sat in front of it, happy. In front of the house")
            << QStringList{QStringLiteral("They sat in front\uFFFC of it, happy. In front\uFFFC of the house")};

        // Forty paragraphs, slips in the first and the last.
        QList<FieldTextPiece> long_;
        QString copied, corrected;
        QStringList after;
        for (int p = 0; p < 40; ++p) {
            const QString text = QStringLiteral("Paragraph %1 has several plain words in it%2.").arg(p).arg(
                p == 0 || p == 39 ? QStringLiteral(" teh") : QString());
            if (p > 0) {
                long_.append(piece(breakPiece, false));
                after.append(breakPiece);
                copied += QStringLiteral("\n\n");
                corrected += QStringLiteral("\n\n");
            }
            long_.append(piece(text));
            copied += text;
            corrected += QString(text).replace(QStringLiteral("teh"), QStringLiteral("the"));
            after.append(QString(text).replace(QStringLiteral("teh"), QStringLiteral("the")));
        }
        QTest::newRow("forty paragraphs") << long_ << false << copied << corrected << after;
    }

    void correctsWhereTheWordsStand()
    {
        QFETCH(QList<FieldTextPiece>, pieces);
        QFETCH(bool, selection);
        QFETCH(QString, copied);
        QFETCH(QString, corrected);
        QFETCH(QStringList, after);
        const auto alignment = FieldTextAlignment::align(pieces, copied, selection);
        QVERIFY(alignment);
        const auto edits = alignment->edits(corrected);
        QVERIFY(edits);
        QCOMPARE(FieldTextAlignment::applied(pieces, *edits), after);
        // Only what changed is touched: "teh" becomes "the" by its last two letters; a space at an end of
        // a change takes in the letter beyond it.
        for (const FieldTextEdit &edit : *edits)
            QVERIFY2(edit.to - edit.from <= 7, qPrintable(edit.with));
        // (Where an object stands beyond the space, the space stays at the end: the object is not to
        // be pasted over.)
        for (const FieldTextEdit &edit : *edits) {
            const QString &text = pieces.at(edit.piece).text;
            QVERIFY2(!edit.with.startsWith(u' ') || edit.from == 0 || text.at(edit.from - 1) == QChar(0xFFFC),
                     qPrintable(edit.with));
            QVERIFY2(!edit.with.endsWith(u' ') || edit.to == text.size() || text.at(edit.to) == QChar(0xFFFC),
                     qPrintable(edit.with));
        }
        // An object's place is never pasted over: it would take the object out.
        for (const FieldTextEdit &edit : *edits)
            QVERIFY2(!overObject(pieces, edit), qPrintable(edit.with));
    }

    // Fields written at random, from a fixed seed, out of slips, words capitalised and split, joined or
    // split, emoji, right-to-left words and objects' places, over pieces and paragraphs: every change
    // is made where it stands, in words, and no object is touched.
    void takesAnyMixOfChanges()
    {
        const QStringList plain{u"the"_s, u"cat"_s, u"sat"_s, u"of"_s, u"a"_s, u"in"_s, u"to"_s, u"\U0001F600"_s,
                                u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s, u"\u05E9\u05DC\u05D5\u05DD"_s,
                                u"\u0645\u0631\u062D\u0628\u0627"_s};
        const QList<std::pair<QString, QString>> slips{{u"teh"_s, u"the"_s},         {u"infront"_s, u"In front"_s},
                                                       {u"in to"_s, u"into"_s},       {u"alot"_s, u"a lot"_s},
                                                       {u"hapy."_s, u"happy."_s},     {u"every one"_s, u"everyone"_s},
                                                       {u"Im"_s, u"I'm"_s},           {u"cat ,"_s, u"cat,"_s}};
        QRandomGenerator random(56);
        for (int field = 0; field < 400; ++field) {
            QList<FieldTextPiece> pieces;
            QString copied, corrected, expected;
            const int paragraphs = 1 + int(random.bounded(3));
            for (int p = 0; p < paragraphs; ++p) {
                if (p > 0) {
                    pieces.append(piece(breakPiece, false));
                    copied += QStringLiteral("\n\n");
                    corrected += QStringLiteral("\n\n");
                    expected += breakPiece;
                }
                QString shown;
                for (int w = 0, words = 2 + int(random.bounded(9)); w < words; ++w) {
                    std::pair<QString, QString> word{plain.at(random.bounded(plain.size())), QString()};
                    if (random.bounded(2))
                        word = slips.at(random.bounded(slips.size()));
                    if (word.second.isEmpty())
                        word.second = word.first;
                    const QString space = w > 0 ? QStringLiteral(" ") : QString();
                    copied += space + word.first;
                    corrected += space + word.second;
                    expected += space + word.second;
                    shown += space;
                    if (w > 0 && random.bounded(4) == 0) {
                        pieces.append(piece(shown));
                        shown.clear();
                    }
                    if (random.bounded(6) == 0)
                        shown += QChar(0xFFFC); // a comment's anchor, which the copy does not hold
                    shown += word.first;
                }
                pieces.append(piece(shown));
            }
            const QString what = copied + QStringLiteral(" -> ") + corrected;
            const auto alignment = FieldTextAlignment::align(pieces, copied, false);
            QVERIFY2(alignment, qPrintable(what));
            const auto edits = alignment->edits(corrected);
            QVERIFY2(edits, qPrintable(what));
            QCOMPARE(FieldTextAlignment::applied(pieces, *edits).join(QString()).remove(QChar(0xFFFC)), expected);
            for (const FieldTextEdit &edit : *edits) {
                QVERIFY2(!overObject(pieces, edit), qPrintable(what));
                QVERIFY2(edit.to - edit.from <= 12, qPrintable(what + QStringLiteral(": ") + edit.with));
            }
        }
    }

    // Texts that are not the copy, or changes that cannot stand where they are.
    void refusesWhatItCannotPlace_data()
    {
        QTest::addColumn<QList<FieldTextPiece>>("pieces");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("corrected"); // empty: not even aligned

        QTest::newRow("another text") << QList<FieldTextPiece>{piece(QStringLiteral("a different field"))} << false
                                      << QStringLiteral("teh cat sat") << QString();
        // A word processor shows only the paragraphs on screen: the copy is longer.
        QTest::newRow("copy longer than shown")
            << QList<FieldTextPiece>{piece(QStringLiteral("First page."))} << false
            << QStringLiteral("First page.\n\nSecond page teh.") << QString();
        QTest::newRow("field longer than copy")
            << QList<FieldTextPiece>{piece(QStringLiteral("teh cat sat and many more words in the field here"))}
            << false << QStringLiteral("teh cat sat") << QString();
        QTest::newRow("no selection shown") << QList<FieldTextPiece>{piece(QStringLiteral("teh cat"))} << true
                                            << QStringLiteral("teh") << QString();
        // An image's name is not text to change.
        QTest::newRow("change in an image name")
            << QList<FieldTextPiece>{piece(QStringLiteral("An ")), piece(QStringLiteral("teh"), false),
                                     piece(QStringLiteral(" image"))}
            << false << QStringLiteral("An teh image") << QStringLiteral("An the image");
        QTest::newRow("a new line break")
            << QList<FieldTextPiece>{piece(QStringLiteral("one two"))} << false << QStringLiteral("one two")
            << QStringLiteral("one\ntwo");
        QTest::newRow("a change across two pieces")
            << QList<FieldTextPiece>{piece(QStringLiteral("te")), piece(QStringLiteral("h cat"))} << false
            << QStringLiteral("teh cat") << QStringLiteral("the cat");
        // A change over an object's place would take the object out.
        QTest::newRow("a change across an object")
            << QList<FieldTextPiece>{piece(QStringLiteral("te\uFFFCh cat"))} << false << QStringLiteral("teh cat")
            << QStringLiteral("the cat");
    }

    void refusesWhatItCannotPlace()
    {
        QFETCH(QList<FieldTextPiece>, pieces);
        QFETCH(bool, selection);
        QFETCH(QString, copied);
        QFETCH(QString, corrected);
        const auto alignment = FieldTextAlignment::align(pieces, copied, selection);
        if (corrected.isEmpty()) {
            QVERIFY(!alignment);
            return;
        }
        QVERIFY(alignment);
        QVERIFY(!alignment->edits(corrected));
    }
};

QTEST_APPLESS_MAIN(FieldTextAlignmentTest)
#include "tst_field_text_alignment.moc"

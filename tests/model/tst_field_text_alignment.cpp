// Finding the copied text's words in a field's text as accessibility shows it, and the edits that
// correct them where they stand. The pieces below are what Chromium, Firefox and Writer showed.
#include "model/FieldTextAlignment.h"

#include <QTest>

using namespace qorvel;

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

        // Writer: a list's bullet is a private character; its copy writes "•" after spaces.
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
        for (const FieldTextEdit &edit : *edits)
            QVERIFY2(!edit.with.startsWith(u' ') && !edit.with.endsWith(u' '), qPrintable(edit.with));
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

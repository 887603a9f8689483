#include "correction/preview/CorrectionPreviewDiff.h"

#include <QtTest>

using namespace qorvel;

namespace {

using Segments = QList<CorrectionPreviewSegment>;

CorrectionPreviewSegment changed(const QString &text) { return {text, true}; }
CorrectionPreviewSegment same(const QString &text) { return {text, false}; }

// "[changed]" and "=unchanged=" runs, so a failing row shows exactly where the flags differ.
QString describe(const Segments &segments)
{
    QString out;
    for (const CorrectionPreviewSegment &segment : segments)
        out += segment.isChanged ? QLatin1Char('[') + segment.text + QLatin1Char(']')
                                 : QLatin1Char('=') + segment.text + QLatin1Char('=');
    return out;
}

QString words(int count, const QString &word = QStringLiteral("w"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word);
    return list.join(QLatin1Char(' '));
}

} // namespace

class TestPreviewDiff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void segments_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<Segments>("expected");

        QTest::newRow("identical") << "Hello world." << "Hello world." << Segments{same("Hello world.")};
        QTest::newRow("letter case only") << "hello World" << "Hello world" << Segments{same("Hello world")};
        QTest::newRow("first word fixed")
            << "Helo world" << "Hello world" << Segments{changed("Hello"), same(" world")};
        QTest::newRow("two adjacent words fixed")
            << "helo wrld" << "hello world" << Segments{changed("hello"), same(" "), changed("world")};
        QTest::newRow("whitespace-only correction") << "abc" << " \n\t" << Segments{same(" \n\t")};
        QTest::newRow("empty correction") << "abc" << "" << Segments{same("")};
        QTest::newRow("empty original")
            << "" << "Hi there." << Segments{changed("Hi"), same(" "), changed("there.")};
        QTest::newRow("deleted word leaves no segment")
            << "I really like it" << "I like it" << Segments{same("I like it")};
        QTest::newRow("repeated word deleted") << "the the cat" << "the cat" << Segments{same("the cat")};
        QTest::newRow("straight apostrophe keeps one word")
            << "dont stop" << "don't stop" << Segments{changed("don't"), same(" stop")};
        QTest::newRow("typographic apostrophe keeps one word")
            << "its fine" << QString::fromUtf8("it’s fine") << Segments{changed(QString::fromUtf8("it’s")), same(" fine")};
        QTest::newRow("hyphen keeps one word")
            << "a well known fact" << "a well-known fact"
            << Segments{same("a "), changed("well-known"), same(" fact")};
        QTest::newRow("added full stop only")
            << "Hello world" << "Hello world." << Segments{same("Hello world"), changed(".")};
        QTest::newRow("punctuation run is one token")
            << "Really?" << "Really?!" << Segments{same("Really"), changed("?!")};
        QTest::newRow("ellipsis unchanged") << "Wait..." << "wait..." << Segments{same("wait...")};
        QTest::newRow("letters and digits run into one word")
            << "version2 ok" << "version 2 ok" << Segments{changed("version"), same(" "), changed("2"), same(" ok")};
        QTest::newRow("space and line feed form one token")
            << "one \ntwo" << "one \nto" << Segments{same("one \n"), changed("to")};
        QTest::newRow("no-break space is whitespace")
            << QString::fromUtf8("a\u00A0b") << QString::fromUtf8("a\u00A0c")
            << Segments{same(QString::fromUtf8("a\u00A0")), changed("c")};
        QTest::newRow("canonically equivalent accents match")
            << QString::fromUtf8("cafe\u0301 ok") << QString::fromUtf8("Café ok")
            << Segments{same(QString::fromUtf8("Café ok"))};
        QTest::newRow("emoji is punctuation of its own")
            << "nice" << QString::fromUtf8("nice 👍🏽") << Segments{same("nice "), changed(QString::fromUtf8("👍🏽"))};
        QTest::newRow("450 meaningful tokens still diffed")
            << words(450) << words(449) + " x" << Segments{same(words(449) + " "), changed("x")};
        QTest::newRow("451 meaningful tokens in the correction")
            << "w" << words(451) << Segments{same(words(451))};
        QTest::newRow("451 meaningful tokens in the original")
            << words(451) << "w x" << Segments{same("w x")};
    }

    void segments()
    {
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        QFETCH(Segments, expected);

        const Segments result = CorrectionPreviewDiff::segments(original, corrected);
        QCOMPARE(describe(result), describe(expected));
        QCOMPARE(result, expected);

        // The runs always give the corrected text back, and flags alternate.
        QString joined;
        for (qsizetype i = 0; i < result.size(); ++i) {
            joined += result[i].text;
            if (i > 0)
                QVERIFY(result[i].isChanged != result[i - 1].isChanged);
        }
        QCOMPARE(joined, corrected);
    }

    void segmentEqualityIsCanonical()
    {
        QCOMPARE(same(QString::fromUtf8("e\u0301")), same(QString::fromUtf8("é")));
        QVERIFY(!(same("a") == changed("a")));
        QVERIFY(!(same("a") == same("A")));
    }
};

QTEST_GUILESS_MAIN(TestPreviewDiff)
#include "tst_preview_diff.moc"

#include "model/CorrectionTextIntegrity.h"

#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

class TextIntegrityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundaryWhitespace_data()
    {
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("preserved");
        QTest::addColumn<QString>("normalized");

        QTest::newRow("original's boundaries put back")
            << u"Hello world"_s << u"  helo wrld\n"_s << u"  Hello world\n"_s << u"  Hello world\n"_s;
        QTest::newRow("added boundaries cut")
            << u"\n  The  \n"_s << u"teh"_s << u"The"_s << u"The"_s;
        QTest::newRow("empty original") << u"Something"_s << QString() << QString() << QString();
        QTest::newRow("blank original") << u"Something"_s << u" \t\n"_s << u" \t\n"_s << u" \t\n"_s;
        QTest::newRow("empty correction") << QString() << u" word\t"_s << u" \t"_s << u" word\t"_s;
        QTest::newRow("blank correction") << u"  \n "_s << u"word"_s << QString() << u"word"_s;
        QTest::newRow("CRLF kept at the end")
            << u"Line fixed"_s << u"line fixd\r\n"_s << u"Line fixed\r\n"_s << u"Line fixed\r\n"_s;
        QTest::newRow("inner whitespace kept") << u" a  b\t\tc "_s << u"x"_s << u"a  b\t\tc"_s << u"a  b\t\tc"_s;
        QTest::newRow("no-break space cut from correction")
            << u"word\u00A0"_s << u"wrd"_s << u"word"_s << u"word"_s;
        QTest::newRow("no-break space kept from original")
            << u"word"_s << u"wrd\u00A0"_s << u"word\u00A0"_s << u"word\u00A0"_s;
        QTest::newRow("line and paragraph separators cut")
            << u"\u2029word\u2028"_s << u"wrd"_s << u"word"_s << u"word"_s;
        // A space carrying a combining mark is one whitespace character of the original, but the
        // mark itself is not trimmed from a correction.
        QTest::newRow("space with combining mark in the original")
            << u"word"_s << u" \u0301wrd \u0301"_s << u" \u0301word \u0301"_s << u" \u0301word \u0301"_s;
        QTest::newRow("combining mark stops the trim")
            << u"word \u0301"_s << u"wrd"_s << u"word \u0301"_s << u"word \u0301"_s;
        QTest::newRow("emoji and surrogates untouched")
            << u" \U0001F44D\u200D fixed "_s << u"\tfxd\n"_s << u"\t\U0001F44D\u200D fixed\n"_s
            << u"\t\U0001F44D\u200D fixed\n"_s;
    }

    void boundaryWhitespace()
    {
        QFETCH(QString, corrected);
        QFETCH(QString, original);
        QFETCH(QString, preserved);
        QFETCH(QString, normalized);
        QCOMPARE(CorrectionTextIntegrity::preservingBoundaryWhitespace(corrected, original), preserved);
        QCOMPARE(CorrectionTextIntegrity::normalizedCorrection(corrected, original), normalized);
    }

    void equivalence_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("precomposed and decomposed") << u"caf\u00E9"_s << u"cafe\u0301"_s << true;
        QTest::newRow("identical") << u"text"_s << u"text"_s << true;
        QTest::newRow("case counts") << u"Text"_s << u"text"_s << false;
        QTest::newRow("whitespace counts") << u"a b"_s << u"a  b"_s << false;
        QTest::newRow("line ends count") << u"a\r\n"_s << u"a\n"_s << false;
        // Compatibility forms are not canonically equivalent.
        QTest::newRow("ligature is not fi") << u"\uFB01"_s << u"fi"_s << false;
    }

    void equivalence()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(CorrectionTextIntegrity::isEquivalent(a, b), equal);
        QCOMPARE(CorrectionTextIntegrity::isEquivalent(b, a), equal);
    }
};

QTEST_GUILESS_MAIN(TextIntegrityTest)
#include "tst_text_integrity.moc"

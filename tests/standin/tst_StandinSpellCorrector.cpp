#include "StandinSpellCorrector.h"

#include <QTest>

using qorvel::standin::StandinSpellCorrector;

class tst_StandinSpellCorrector : public QObject {
    Q_OBJECT

private:
    StandinSpellCorrector m_corrector;

private Q_SLOTS:
    void corrects_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("misspelt words") << "en-US" << "I beleive teh cat" << "I believe the cat";
        QTest::newRow("case and punctuation kept") << "en-US" << "Teh end, HELLO WROLD!" << "The end, HELLO WORLD!";
        QTest::newRow("lone i") << "en-US" << "i think i'm right" << "I think I'm right";
        QTest::newRow("i.e. is not a lone i") << "en-US" << "two, i.e. both" << "two, i.e. both";
        QTest::newRow("doubled word") << "en-US" << "the the cat sat" << "the cat sat";
        QTest::newRow("had had stays") << "en-US" << "she had had enough" << "she had had enough";
        QTest::newRow("spaces between words") << "en-US" << "one  two   three" << "one two three";
        QTest::newRow("leading and trailing spaces stay") << "en-US" << "  one two  " << "  one two  ";
        QTest::newRow("sentences start with a capital") << "en-US" << "it rains. it pours! really?" << "It rains. It pours! Really?";
        QTest::newRow("a fragment keeps its small letter") << "en-US" << "the cat" << "the cat";
        QTest::newRow("abbreviation does not end a sentence") << "en-US" << "ask dr. who. fine." << "Ask dr. who. Fine.";
        QTest::newRow("addresses are left alone") << "en-US" << "mail joe@exmaple.com or see www.exmaple.com/teh"
                                                  << "mail joe@exmaple.com or see www.exmaple.com/teh";
        QTest::newRow("British spelling") << "en-GB" << "the colour of teh sea" << "the colour of the sea";
        QTest::newRow("Russian, correct") << "ru" << "Привет, мир." << "Привет, мир.";
        QTest::newRow("Russian, misspelt") << "ru" << "пирвет, сегодян хорошоо" << "привет, сегодня хорошо";
        QTest::newRow("Hindi, unknown word with no likely typo stays") << "hi" << "नमस्ते" << "नमस्ते";
        QTest::newRow("an unknown name stays") << "en-US" << "ask Qorvelius" << "ask Qorvelius";
        QTest::newRow("Hindi, correct") << "hi" << "दुनिया" << "दुनिया";
        QTest::newRow("empty") << "en-US" << "" << "";
    }

    void corrects()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QVERIFY2(m_corrector.hasDictionary(language), "the dictionary is installed by scripts/bootstrap");
        QCOMPARE(m_corrector.correct(text, language).value_or(QStringLiteral("<none>")), expected);
    }

    void detectsLanguageFromScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::newRow("latin") << "hello there" << "en-US";
        QTest::newRow("cyrillic") << "привет" << "ru";
        QTest::newRow("devanagari") << "नमस्ते" << "hi";
        QTest::newRow("mostly cyrillic") << "привет, Bob" << "ru";
        QTest::newRow("no letters") << "1234 !!" << "en-US";
    }

    void detectsLanguageFromScript()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QCOMPARE(StandinSpellCorrector::detectLanguage(text), language);
    }

    void missingDictionaryGivesNothing()
    {
        StandinSpellCorrector nowhere(QStringLiteral("/nonexistent"));
        QVERIFY(!nowhere.correct(QStringLiteral("teh"), QStringLiteral("en-US")));
        QVERIFY(!m_corrector.correct(QStringLiteral("teh"), QStringLiteral("fr")));
    }
};

QTEST_GUILESS_MAIN(tst_StandinSpellCorrector)
#include "tst_StandinSpellCorrector.moc"

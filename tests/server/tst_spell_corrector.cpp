#include "server/corrections/SpellCorrector.h"

#include <QTest>

using qorvel::server::SpellCorrector;

class tst_spell_corrector : public QObject {
    Q_OBJECT

private:
    SpellCorrector m_corrector;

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
        QTest::newRow("sentences start with a capital") << "en-US" << "it rains. it pours! really?" << "it rains. It pours! Really?";
        QTest::newRow("a fragment keeps its small letter") << "en-US" << "the cat" << "the cat";
        QTest::newRow("a selected sentence's end keeps the first word's case") << "en-US" << "only thiss one." << "only this one.";
        QTest::newRow("a capital first word stays") << "en-US" << "Only thiss one." << "Only this one.";
        QTest::newRow("abbreviation does not end a sentence") << "en-US" << "ask dr. who. fine." << "ask dr. who. Fine.";
        QTest::newRow("a run of dots and letters is no abbreviation") << "en-US" << "see a.b.c.d.e. next" << "see a.b.c.d.e. Next";
        // Hunspell lists "errs" and "hap" first; the slip of a typing hand comes first here.
        QTest::newRow("a missed double letter") << "en-US" << "no erors, hapy" << "no errors, happy";
        QTest::newRow("a letter typed twice") << "en-US" << "thiss" << "this";
        QTest::newRow("two letters swapped") << "en-US" << "hello wrold" << "hello world";
        QTest::newRow("otherwise Hunspell's first likely typo") << "en-US" << "a sentance" << "a sentence";
        // The commoner word one letter away wins over a rarer one, and a typo of a letter left out or
        // two letters swapped over one of a stray key.
        QTest::newRow("a sentence of everyday slips") << "en-US" << "Ths is a simple sentence with sevral mistakes."
                                                   << "This is a simple sentence with several mistakes.";
        QTest::newRow("a dropped letter, not a shorter word") << "en-US" << "one lne, a fw" << "one line, a few";
        QTest::newRow("swapped first letters") << "en-US" << "amke it, ahve it" << "make it, have it";
        QTest::newRow("a stray key is rarer than a dropped one") << "en-US" << "go noth, agains it" << "go north, against it";
        QTest::newRow("a dropped apostrophe") << "en-US" << "I dont know" << "I don't know";
        QTest::newRow("a word, not a split or a possessive") << "en-US" << "the theif controlls" << "the thief controls";
        QTest::newRow("addresses are left alone") << "en-US" << "mail joe@exmaple.com or see www.exmaple.com/teh"
                                                  << "mail joe@exmaple.com or see www.exmaple.com/teh";
        QTest::newRow("British spelling") << "en-GB" << "the colour of teh sea" << "the colour of the sea";
        QTest::newRow("Russian, correct") << "ru" << "Привет, мир." << "Привет, мир.";
        QTest::newRow("Russian, misspelt") << "ru" << "пирвет, сегодян хорошоо" << "привет, сегодня хорошо";
        QTest::newRow("Russian, a vowel for another") << "ru" << "Превет, как дила?" << "Привет, как дела?";
        QTest::newRow("Hindi, unknown word with no likely typo stays") << "hi" << "नमस्ते" << "नमस्ते";
        QTest::newRow("an unknown name stays") << "en-US" << "ask Qorvelius" << "ask Qorvelius";
        QTest::newRow("Hindi, correct") << "hi" << "दुनिया" << "दुनिया";
        // Slips of sound-alike vowel signs and consonants, and a dropped nukta, in common words.
        QTest::newRow("Hindi, a short vowel sign for a long one") << "hi" << "वह भि आया।" << "वह भी आया।";
        QTest::newRow("Hindi, long for short and a plain consonant for an aspirated one")
            << "hi" << "मुजे सूबह कूछ खाना है।" << "मुझे सुबह कुछ खाना है।";
        QTest::newRow("Hindi, स for श, a dropped nukta, ि for ी") << "hi" << "साम को थोडा पानि दो।" << "शाम को थोड़ा पानी दो।";
        QTest::newRow("Hindi, श for स") << "hi" << "मेरा दोश्त" << "मेरा दोस्त";
        // Slips of the hand on the InScript keyboard: a key beside the right one, two syllables or two
        // keys in the wrong order (at the start too), and a nukta typed after the wrong letter, which
        // Unicode composes with some letters.
        QTest::newRow("Hindi, a neighbouring key") << "hi" << "अपवे घर जाओ।" << "अपने घर जाओ।";
        QTest::newRow("Hindi, a neighbouring shifted key") << "hi" << "ध्यान रधें।" << "ध्यान रखें।";
        QTest::newRow("Hindi, two syllables swapped") << "hi" << "मेरी ताकिब, दीहिं भाषा" << "मेरी किताब, हिंदी भाषा";
        QTest::newRow("Hindi, two letters swapped at the start") << "hi" << "हव आया, मह गए" << "वह आया, हम गए";
        QTest::newRow("Hindi, a nukta after the wrong letter")
            << "hi" << QStringLiteral("इसके जऱिए") << QStringLiteral("इसके ज़रिए");
        QTest::newRow("Hindi, the same as one character")
            << "hi" << QStringLiteral("इसके जऱिए") << QStringLiteral("इसके ज़रिए");
        // A lowercase word never becomes an acronym, and a split never beats a word one letter away.
        QTest::newRow("no acronym for a small-letter word") << "en-US" << "Bread anf butter." << "Bread and butter.";
        QTest::newRow("a word two slips away, not a split") << "en-US" << "Tea and biscutes." << "Tea and biscuits.";
        QTest::newRow("Russian, a word one letter away, not a split") << "ru" << "Хорошая рабода." << "Хорошая работа.";
        QTest::newRow("a split where no word is one letter away") << "en-US" << "we help eachother" << "we help each other";
        QTest::newRow("Russian, a split where no word is one letter away") << "ru" << "я незнаю" << "я не знаю";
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

    // A word that starts with the one before it is no repeat: a vowel sign, an apostrophe or a hyphen
    // after the shared letters makes it another word. Precomposed nukta letters are the same letters.
    void correctTextComesBackWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("Hindi, कि before किसान") << "hi" << "मुझे लगता है कि किसान खुश है।";
        QTest::newRow("Hindi, यह before यहाँ") << "hi" << "यह यहाँ है।";
        QTest::newRow("Hindi, की before कीमत") << "hi" << "घर की कीमत बढ़ी।";
        QTest::newRow("Hindi, भी before भीड़") << "hi" << "वहाँ भी भीड़ थी।";
        QTest::newRow("Hindi, को before कोई") << "hi" << "राम को कोई डर नहीं है।";
        QTest::newRow("Hindi, a precomposed nukta letter") << "hi" << QStringLiteral("वह \u095Bरूर आएगा।");
        QTest::newRow("Russian, что before что-то") << "ru" << "Он сказал, что что-то случилось.";
        QTest::newRow("Russian, все before всё") << "ru" << "Мы все всё знаем.";
        QTest::newRow("English, a number's words") << "en-US" << "In twenty twenty-two we moved.";
        QTest::newRow("English, had had") << "en-US" << "She had had enough.";
    }

    void correctTextComesBackWhole()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QVERIFY2(m_corrector.hasDictionary(language), "the dictionary is installed by scripts/bootstrap");
        QCOMPARE(m_corrector.correct(text, language).value_or(QStringLiteral("<none>")), text);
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
        QCOMPARE(SpellCorrector::detectLanguage(text), language);
    }

    // A repeated misspelling is looked up once: a corrector with no time left for suggestions still
    // corrects a word another one already did, and leaves a new one as written.
    void suggestionsAreSharedAndBudgeted()
    {
        const auto cache = std::make_shared<qorvel::server::SuggestionCache>();
        SpellCorrector first(QStringLiteral("/usr/share/hunspell"), cache);
        QCOMPARE(*first.correct(QStringLiteral("I beleive"), QStringLiteral("en-US")), QStringLiteral("I believe"));
        SpellCorrector second(QStringLiteral("/usr/share/hunspell"), cache);
        SpellCorrector::Limits noTime;
        noTime.suggestUntil = std::chrono::steady_clock::now();
        QCOMPARE(*second.correct(QStringLiteral("you beleive teh"), QStringLiteral("en-US"), noTime),
                 QStringLiteral("you believe teh"));
        const std::atomic_bool cancelled = true;
        SpellCorrector::Limits stopped;
        stopped.cancelled = &cancelled;
        QCOMPARE(*second.correct(QStringLiteral("beleive it"), QStringLiteral("en-US"), stopped), QStringLiteral("beleive it"));
    }

    void missingDictionaryGivesNothing()
    {
        SpellCorrector nowhere(QStringLiteral("/nonexistent"));
        QVERIFY(!nowhere.correct(QStringLiteral("teh"), QStringLiteral("en-US")));
        QVERIFY(!m_corrector.correct(QStringLiteral("teh"), QStringLiteral("fr")));
    }
};

QTEST_GUILESS_MAIN(tst_spell_corrector)
#include "tst_spell_corrector.moc"

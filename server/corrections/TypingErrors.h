#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qorvel::server {

// How likely a misspelling is a slip of the hand or of memory from a given word: the cost, in nats
// (minus the natural log of its likelihood), of the cheapest way to type `typed` when `intended` was
// meant. A letter left out of a double, a letter typed twice, two swapped letters (in Hindi also two
// swapped syllables), a dropped apostrophe and a dropped letter with no sound of its own (Russian's ь
// but before a vowel) cost least, and so do a letter for one that sounds alike and a dropped sign that changes the sound
// little; a dropped letter, a vowel for another vowel, a neighbouring key for the right one or a stray
// neighbouring key more; any other letter most. Slips of the hand in the first letter are rare and
// cost more; a letter that sounds alike and a swap do not. Both words are compared in small letters.
class TypingErrors {
public:
    // The keys of each language's common layout (QWERTY, ЙЦУКЕН, InScript) and, for "en-US", "en-GB" and
    // "ru", their vowels; in Russian the vowels that sound alike unstressed (taken as alike anywhere:
    // stress is not written) and the soft sign, in Hindi the vowel signs, consonants and nasal and nukta
    // signs that sound alike or are easily left out. For other languages every error is of the ordinary
    // kind.
    explicit TypingErrors(const QString &language);

    double cost(QStringView typed, QStringView intended) const;

    // The word in small letters and in the Unicode form its language's words are compared in: composed,
    // or in Hindi decomposed, where every nukta letter is the letter and a nukta, as the dictionary
    // spells them (Unicode composes some, "ऱ", and never others, "ज़").
    QString normalized(QStringView word) const;

    // The letters an edit-distance-1 candidate may bring in: empty where none are known.
    const QString &alphabet() const { return m_alphabet; }

    // The word with two neighbouring syllables swapped, each way it can be: empty for a script whose
    // letters are typed one by one.
    QStringList syllablesSwapped(QStringView word) const;

private:
    bool neighbours(QChar a, QChar b) const;
    bool isVowel(QChar c) const { return m_vowels.contains(c); }
    double substitution(QChar intended, QChar typed, bool first) const;
    double omission(QStringView intended, qsizetype at) const;
    double insertion(QStringView typed, qsizetype at) const;

    // Each shift level's rows of keys: the number row, the top, home and bottom rows.
    QString m_rows[2][4];
    QString m_vowels;
    QStringList m_alikeLetters; // each a set of letters that sound alike
    QString m_softSigns;        // signs that are often left out
    QString m_silentLetters;    // letters with no sound of their own, left out most often
    QString::NormalizationForm m_form = QString::NormalizationForm_C; // see normalized()
    bool m_syllables = false;   // an abugida: a consonant and its signs are one syllable (Devanagari)

    QString m_alphabet;
};

} // namespace qorvel::server

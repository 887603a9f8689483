#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace qorvel::server {

// How likely a misspelling is a slip of the hand or of memory from a given word: the cost, in nats
// (minus the natural log of its likelihood), of the cheapest way to type `typed` when `intended` was
// meant. A letter left out of a double, a letter typed twice, two swapped letters and a dropped
// apostrophe cost least, and so do a letter for one that sounds alike and a dropped sign that changes
// the sound little; a dropped letter, a vowel for another vowel, a neighbouring key for the right one
// or a stray neighbouring key more; any other letter most. Slips of the hand in the first letter are
// rare and cost more; a letter that sounds alike does not. Both words are compared in small letters.
class TypingErrors {
public:
    // For "en-US", "en-GB" and "ru" the keys of their common layout (QWERTY, ЙЦУКЕН) and their vowels;
    // in Russian the vowels that sound alike unstressed, in Hindi the vowel signs, consonants and nasal
    // and nukta signs that sound alike or are easily left out. For other languages every error is of the
    // ordinary kind.
    explicit TypingErrors(const QString &language);

    double cost(QStringView typed, QStringView intended) const;

    // The letters an edit-distance-1 candidate may bring in: empty where none are known.
    const QString &alphabet() const { return m_alphabet; }

private:
    bool neighbours(QChar a, QChar b) const;
    bool isVowel(QChar c) const { return m_vowels.contains(c); }
    double substitution(QChar intended, QChar typed, bool first) const;
    double omission(QStringView intended, qsizetype at) const;
    double insertion(QStringView typed, qsizetype at) const;

    QString m_rows[3];
    QString m_vowels;
    QStringList m_alikeLetters; // each a set of letters that sound alike
    QString m_softSigns;        // signs that are often left out
    bool m_normalize = false;   // compare in Unicode's composed form (Devanagari's nukta letters)

    QString m_alphabet;
};

} // namespace qorvel::server

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qorvel::server {

// How common each English word is, from the SUBTLEXus counts built into the service (data/, made by
// scripts/generate-word-frequencies). Read once per process; safe to share between threads.
class WordFrequencies {
public:
    static const WordFrequencies &english();

    // The natural log of the word's share of all words counted, in any case; a word never counted gets
    // less than the rarest counted one. A phrase ("about it") gets its words' shares multiplied, a
    // contraction ("don't") a twentieth of its rarest part's, since the counts split words at apostrophes.
    double logShare(QStringView phrase) const;
    bool isEmpty() const { return m_counts.isEmpty(); }
    // Whether the word, in small letters, was counted.
    bool contains(const QString &word) const { return m_counts.contains(word); }
    // The counted words that start with the letter, in small letters.
    QStringList wordsStartingWith(QChar first) const { return m_byFirstLetter.value(first); }

    explicit WordFrequencies(const QString &path);

private:
    double logShareOfPart(QStringView part) const;

    QHash<QString, double> m_counts;
    QHash<QChar, QStringList> m_byFirstLetter;
    double m_logTotal = 0;
};

} // namespace qorvel::server

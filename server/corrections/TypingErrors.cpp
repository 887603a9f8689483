#include "server/corrections/TypingErrors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qorvel::server {

namespace {

// Costs in nats. A dropped letter is the commonest slip of all; a neighbouring key for the right one is
// rarer per position, since any of about six keys may be hit; a stray key that is no neighbour, or a
// letter swapped for one far off, is rarer still.
constexpr double SwappedLetters = 2.5;
// Two syllables typed in the wrong order ("ताकिब" for "किताब"): the hand types a syllable's keys as one
// run, so a whole run comes first as easily as one letter.
constexpr double SwappedSyllables = 2.5;
constexpr double MissedDoubleLetter = 2.0;
constexpr double LetterTypedTwice = 2.5;
constexpr double DroppedApostrophe = 1.5;
// The thumb seldom misses the space bar; and Hunspell offers many splits nobody meant ("the-if").
constexpr double DroppedHyphen = 6.0;
constexpr double DroppedSpace = 6.0;
constexpr double DroppedLetter = 3.0;
constexpr double VowelForVowel = 2.8;
// Letters that sound alike (Russian е and и, о and а unstressed; Hindi ि and ी, स and श, ब and भ):
// the commonest misspelling there, a slip of memory rather than of the hand.
constexpr double AlikeLetter = 2.0;
// A sign that changes the sound little and is often left out (Hindi's nukta, anusvara, chandrabindu).
constexpr double DroppedSoftSign = 2.0;
// A letter with no sound of its own (Russian's soft sign, ь): left out more often than any other, as
// an apostrophe is in English; cheaper than a letter that sounds alike, so "ден" is "день", not "дин".
constexpr double DroppedSilentLetter = 1.5;
// The same letter before a vowel stands for a sound that is heard ("чьим", "семья"): left out less
// often than a letter that sounds alike ("чим" is "чем"), more often than another vowel ("ночю").
constexpr double DroppedSeparatingLetter = 2.5;
constexpr double NeighbouringKey = 5.5;
constexpr double StrayNeighbouringKey = 4.5;
constexpr double OtherLetter = 6.5;
constexpr double StrayKey = 6.0;
// A slip in the first letter: the writer knows how a word starts. Two swapped letters or syllables
// keep it among the first ones typed, so a swap at the start costs no more than one further in.
constexpr double InFirstLetter = 1.5;
// Words that far apart are not typos of each other.
constexpr qsizetype MostLengthDifference = 3;
constexpr double Unlikely = 1000.0;

// Where each row of keys starts, in key widths right of the top row's, on a staggered keyboard: the
// number row (from the key left of 1), the top, home and bottom rows.
constexpr double RowOffset[4] = {-1.5, 0.0, 0.25, 0.75};

// Where one syllable of an abugida ends and the next starts: at a letter that no virama joins to the
// one before (a vowel sign, nukta, virama or nasal sign belongs to the letter before it).
bool startsSyllable(QStringView word, qsizetype at)
{
    return at == 0 || (!word.at(at).isMark() && word.at(at - 1) != QChar(0x094D));
}

} // namespace

TypingErrors::TypingErrors(const QString &language)
{
    if (language.startsWith(QLatin1String("en"))) {
        m_rows[0][1] = QStringLiteral("qwertyuiop");
        m_rows[0][2] = QStringLiteral("asdfghjkl");
        m_rows[0][3] = QStringLiteral("zxcvbnm");
        m_vowels = QStringLiteral("aeiouy");
        m_alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz'");
    } else if (language == QLatin1String("ru")) {
        m_rows[0][1] = QStringLiteral("йцукенгшщзхъ");
        m_rows[0][2] = QStringLiteral("фывапролджэ");
        m_rows[0][3] = QStringLiteral("ячсмитьбю");
        m_vowels = QStringLiteral("аеёиоуыэюя");
        m_alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        m_alikeLetters = {QStringLiteral("оа"), QStringLiteral("еия")};
        m_silentLetters = QStringLiteral("ь");
    } else if (language == QLatin1String("hi")) {
        // Hindi is mostly typed by sound: the short and long vowel signs and vowels, aspirated and
        // plain consonants, the three sibilants and the two nasal signs are easily written one for
        // the other. The keys are InScript's, each letter or sign one key (a nukta letter two), unshifted
        // and shifted; the bottom row's , and . keep the places of the letters after them.
        m_rows[0][0] = QStringLiteral("ॊ१२३४५६७८९०-ृ");
        m_rows[0][1] = QStringLiteral("ौैाीूबहगदजड़ॉ");
        m_rows[0][2] = QStringLiteral("ोे्िुपरकतचट");
        m_rows[0][3] = QStringLiteral("ॆंमनवलस,.य");
        m_rows[1][0] = QStringLiteral("ऒऍॅ#$%^&*()ःऋ");
        m_rows[1][1] = QStringLiteral("औऐआईऊभङघधझढञऑ");
        m_rows[1][2] = QStringLiteral("ओएअइउफऱखथछठ");
        m_rows[1][3] = QStringLiteral("ऎँणऩऴळशष।");
        m_syllables = true;
        m_alphabet = QStringLiteral("़ािीुूृॅेैॉोौ्ँंःअआइईउऊऋएऐऑओऔकखगघङचछजझञटठडढणतथदधनपफबभमयरऱलवशषसह");
        m_alikeLetters = {QStringLiteral("िी"), QStringLiteral("ुू"), QStringLiteral("ेै"), QStringLiteral("ोौ"),
                          QStringLiteral("इई"), QStringLiteral("उऊ"), QStringLiteral("एऐ"), QStringLiteral("ओऔ"),
                          QStringLiteral("कख"), QStringLiteral("गघ"), QStringLiteral("चछ"), QStringLiteral("जझ"),
                          QStringLiteral("टठ"), QStringLiteral("डढ"), QStringLiteral("तथ"), QStringLiteral("दध"),
                          QStringLiteral("पफ"), QStringLiteral("बभ"), QStringLiteral("शसष"), QStringLiteral("ंँ")};
        m_softSigns = QStringLiteral("़ंँ");
        // क़ and क + ़ are one letter: the decomposed form spells every nukta letter as the latter.
        m_form = QString::NormalizationForm_D;
    }
}

bool TypingErrors::neighbours(QChar a, QChar b) const
{
    if (a == b)
        return false;
    // Keys side by side on one shift level: a slip of the finger, not of the shift key too.
    for (const QString(&rows)[4] : m_rows) {
        int rowA = -1, rowB = -1;
        qsizetype atA = -1, atB = -1;
        for (int row = 0; row < 4; ++row) {
            if (const qsizetype at = rows[row].indexOf(a); at >= 0)
                rowA = row, atA = at;
            if (const qsizetype at = rows[row].indexOf(b); at >= 0)
                rowB = row, atB = at;
        }
        if (rowA < 0 || rowB < 0 || std::abs(rowA - rowB) > 1)
            continue;
        const double dx = std::abs((RowOffset[rowA] + double(atA)) - (RowOffset[rowB] + double(atB)));
        if (rowA == rowB ? dx == 1.0 : dx < 1.0)
            return true;
    }
    return false;
}

QStringList TypingErrors::syllablesSwapped(QStringView word) const
{
    QStringList swapped;
    if (!m_syllables)
        return swapped;
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (startsSyllable(word, i))
            starts.push_back(i);
    }
    starts.push_back(word.size());
    for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
        const QStringView first = word.mid(starts[k], starts[k + 1] - starts[k]);
        const QStringView second = word.mid(starts[k + 1], starts[k + 2] - starts[k + 1]);
        if (first != second)
            swapped.append(word.left(starts[k]).toString().append(second).append(first).append(word.mid(starts[k + 2])));
    }
    return swapped;
}

double TypingErrors::substitution(QChar intended, QChar typed, bool first) const
{
    // A slip of memory, not of the hand: as likely in the first letter as anywhere ("साम" for "शाम").
    for (const QString &alike : m_alikeLetters) {
        if (alike.contains(intended) && alike.contains(typed))
            return AlikeLetter;
    }
    const double inFirst = first ? InFirstLetter : 0.0;
    if (neighbours(intended, typed))
        return NeighbouringKey + inFirst;
    if (isVowel(intended) && isVowel(typed))
        return VowelForVowel + inFirst;
    return OtherLetter + inFirst;
}

double TypingErrors::omission(QStringView intended, qsizetype at) const
{
    const QChar c = intended.at(at);
    if (c == QLatin1Char('\'') || c == QChar(0x2019))
        return DroppedApostrophe;
    if (c == QLatin1Char('-'))
        return DroppedHyphen;
    if (c == QLatin1Char(' '))
        return DroppedSpace;
    if (m_softSigns.contains(c))
        return DroppedSoftSign;
    if (m_silentLetters.contains(c))
        return at + 1 < intended.size() && isVowel(intended.at(at + 1)) ? DroppedSeparatingLetter : DroppedSilentLetter;
    if ((at > 0 && intended.at(at - 1) == c) || (at + 1 < intended.size() && intended.at(at + 1) == c))
        return MissedDoubleLetter;
    return DroppedLetter;
}

double TypingErrors::insertion(QStringView typed, qsizetype at) const
{
    const QChar c = typed.at(at);
    const bool hasBefore = at > 0, hasAfter = at + 1 < typed.size();
    if ((hasBefore && typed.at(at - 1) == c) || (hasAfter && typed.at(at + 1) == c))
        return LetterTypedTwice;
    if ((hasBefore && neighbours(typed.at(at - 1), c)) || (hasAfter && neighbours(typed.at(at + 1), c)))
        return StrayNeighbouringKey;
    return StrayKey;
}

QString TypingErrors::normalized(QStringView word) const
{
    return word.toString().toLower().normalized(m_form);
}

double TypingErrors::cost(QStringView typedWord, QStringView intendedWord) const
{
    const QString typed = normalized(typedWord), intended = normalized(intendedWord);
    const qsizetype n = typed.size(), m = intended.size();
    if (std::abs(n - m) > MostLengthDifference)
        return Unlikely;
    // Weighted edit distance with adjacent swaps: d[i][j] turns the first j intended letters into the
    // first i typed ones.
    std::vector<double> d(std::size_t((n + 1) * (m + 1)), Unlikely);
    // In an abugida, where each pair of neighbouring syllables of the intended word starts, indexed by
    // where it ends, and where its second syllable starts.
    std::vector<std::pair<qsizetype, qsizetype>> syllablePairEndingAt(std::size_t(m + 1), {-1, -1});
    if (m_syllables) {
        qsizetype previous = -1, last = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            if (j == m || startsSyllable(intended, j)) {
                if (previous >= 0)
                    syllablePairEndingAt[std::size_t(j)] = {previous, last};
                previous = last;
                last = j;
            }
        }
    }
    const auto at = [&](qsizetype i, qsizetype j) -> double & { return d[std::size_t(i * (m + 1) + j)]; };
    const auto first = [](qsizetype intendedAt) { return intendedAt == 0 ? InFirstLetter : 0.0; };
    at(0, 0) = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        for (qsizetype j = 0; j <= m; ++j) {
            double best = at(i, j);
            if (i > 0 && j > 0) {
                const QChar t = typed.at(i - 1), w = intended.at(j - 1);
                best = std::min(best, at(i - 1, j - 1) + (t == w ? 0.0 : substitution(w, t, j == 1)));
            }
            if (j > 0)
                best = std::min(best, at(i, j - 1) + omission(intended, j - 1) + first(j - 1));
            if (i > 0)
                best = std::min(best, at(i - 1, j) + insertion(typed, i - 1) + first(j));
            if (i > 1 && j > 1 && typed.at(i - 1) == intended.at(j - 2) && typed.at(i - 2) == intended.at(j - 1)
                && typed.at(i - 1) != typed.at(i - 2))
                best = std::min(best, at(i - 2, j - 2) + SwappedLetters);
            if (const auto [start, middle] = syllablePairEndingAt[std::size_t(j)]; start >= 0 && i >= j - start) {
                const qsizetype length = j - start;
                const QStringView typedRun = QStringView(typed).mid(i - length, length);
                if (typedRun.startsWith(QStringView(intended).mid(middle, j - middle))
                    && typedRun.endsWith(QStringView(intended).mid(start, middle - start)))
                    best = std::min(best, at(i - length, start) + SwappedSyllables);
            }
            at(i, j) = best;
        }
    }
    return at(n, m);
}

} // namespace qorvel::server

#include "server/corrections/SpellCorrector.h"

#include "server/corrections/WordFrequencies.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <hunspell.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qorvel::server {

namespace {

QString dictionaryName(const QString &language)
{
    if (language == QLatin1String("en-US"))
        return QStringLiteral("en_US");
    if (language == QLatin1String("en-GB"))
        return QStringLiteral("en_GB");
    if (language == QLatin1String("ru"))
        return QStringLiteral("ru_RU");
    if (language == QLatin1String("hi"))
        return QStringLiteral("hi_IN");
    return {};
}

bool isEnglish(const QString &language) { return language.startsWith(QLatin1String("en")); }

bool isAllUpper(const QString &word)
{
    bool hasLetter = false;
    for (const QChar c : word) {
        if (c.isLower())
            return false;
        hasLetter = hasLetter || c.isUpper();
    }
    return hasLetter;
}

// The suggestion written the way the misspelt word was: ALL CAPS, Capitalised, or as suggested.
QString matchCase(const QString &suggestion, const QString &word)
{
    if (word.size() > 1 && isAllUpper(word))
        return suggestion.toUpper();
    if (!word.isEmpty() && word.at(0).isUpper() && !suggestion.isEmpty())
        return suggestion.at(0).toUpper() + suggestion.mid(1);
    return suggestion;
}

// Words inside addresses, paths and mentions are left alone.
bool isAddress(QStringView chunk)
{
    return chunk.contains(QLatin1Char('@')) || chunk.contains(QLatin1String("://"))
           || chunk.startsWith(QLatin1String("www.")) || chunk.contains(QLatin1Char('/'))
           || chunk.contains(QLatin1Char('_')) || chunk.contains(QLatin1Char('#'));
}

// A misspelling stays as written when no candidate is a likely typo of it: about one ordinary slip
// away for a short word (a neighbouring key, as in "anf" for "and", included), two for a longer one,
// three for a long one. So an unknown name is not turned into a word.
double mostLikelyCost(qsizetype length)
{
    return length <= 4 ? 5.5 : length <= 7 ? 9.0 : 13.0;
}

// How much a word's commonness counts against the likelihood of the typo: the counts are of films'
// subtitles, not of what people write, so they are trusted less than in full.
constexpr double FrequencyWeight = 0.7;

// Where no word counts are known, each later place in Hunspell's list of suggestions costs this much,
// up to a bound below the least difference between two kinds of slip: its order is only a tie-break
// for typos of about equal likelihood. The words one edit away come after its suggestions.
constexpr double HunspellOrderStep = 0.1;
constexpr double HunspellOrderMost = 0.45;

// The words one edit away: a letter dropped, swapped with the next, replaced, or one added.
QStringList wordsOneEditAway(const QString &word, const QString &alphabet)
{
    QStringList edits;
    if (alphabet.isEmpty())
        return edits;
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i < word.size())
            edits.append(QString(word).remove(i, 1));
        if (i + 1 < word.size() && word.at(i) != word.at(i + 1)) {
            QString swapped = word;
            std::swap(swapped[i], swapped[i + 1]);
            edits.append(swapped);
        }
        for (const QChar c : alphabet) {
            if (i < word.size() && c != word.at(i)) {
                QString replaced = word;
                replaced[i] = c;
                edits.append(replaced);
            }
            edits.append(QString(word).insert(i, c));
        }
    }
    edits.removeDuplicates();
    return edits;
}

// Whether the two words are one edit apart: a letter dropped, added or replaced, or two neighbours
// swapped.
bool oneEditApart(QStringView a, QStringView b)
{
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    qsizetype i = 0;
    while (i < a.size() && a.at(i) == b.at(i))
        ++i;
    if (i == a.size())
        return a.size() != b.size();
    if (a.size() < b.size())
        return a.mid(i) == b.mid(i + 1);
    if (a.mid(i + 1) == b.mid(i + 1))
        return true;
    return i + 1 < a.size() && a.at(i) == b.at(i + 1) && a.at(i + 1) == b.at(i) && a.mid(i + 2) == b.mid(i + 2);
}

// A lower bound on the edits between two words: the letters one has that the other lacks, counted in
// 64 buckets (a swap changes nothing, a replaced letter one on each side). Cheap enough to rule out
// most of a word list before weighing the rest.
qsizetype lettersApart(QStringView a, QStringView b)
{
    int counts[64] = {};
    for (const QChar c : a)
        ++counts[c.unicode() % 64];
    for (const QChar c : b)
        --counts[c.unicode() % 64];
    qsizetype extra = 0, missing = 0;
    for (const int n : counts)
        (n > 0 ? extra : missing) += std::abs(n);
    return std::max(extra, missing);
}

// A candidate that splits the word in two ("bi scutes", "раб ода").
bool isSplit(const QString &candidate, const QString &word)
{
    return (candidate.contains(QLatin1Char(' ')) && !word.contains(QLatin1Char(' ')))
           || (candidate.contains(QLatin1Char('-')) && !word.contains(QLatin1Char('-')));
}

// A word that Hunspell accepts as written or in one of Unicode's canonical forms: some keyboards type
// Hindi's nukta letters as one character (U+095B, U+0931), the dictionary as a letter and a nukta
// (ज + ़, र + ़), which the composed form makes of the first and only the decomposed one of the second.
bool isKnown(Hunspell &hunspell, const QString &word)
{
    if (hunspell.spell(word.toStdString()))
        return true;
    const QString composed = word.normalized(QString::NormalizationForm_C);
    if (composed != word && hunspell.spell(composed.toStdString()))
        return true;
    const QString decomposed = word.normalized(QString::NormalizationForm_D);
    return decomposed != word && decomposed != composed && hunspell.spell(decomposed.toStdString());
}

const QRegularExpression &wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{M}]+(?:['\u2019][\\p{L}\\p{M}]+)*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString removeDoubledWords(const QString &text)
{
    // "the the" -> "the"; a few words are legitimately doubled ("had had", "that that"). Whole words
    // only, as the words of the text are read: a vowel sign or other mark, an apostrophe or a hyphen
    // followed by a letter continues a word, so "कि किसान", "что что-то" and "it it's" hold no repeat.
    static const QSet<QString> allowed = {QStringLiteral("had"), QStringLiteral("that"), QStringLiteral("is")};
    static const QRegularExpression doubled(
        QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}])(?<![\\p{L}\\p{M}]['\u2019-])([\\p{L}\\p{M}]+)( +)\\1"
                       "(?![\\p{L}\\p{M}\\p{N}])(?!['\u2019-][\\p{L}\\p{M}])"),
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    auto it = doubled.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (allowed.contains(match.captured(1).toLower()))
            continue;
        result += text.mid(last, match.capturedStart() - last) + match.captured(1);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

QString capitalizeSentences(const QString &text)
{
    static const QSet<QString> abbreviations = {QStringLiteral("e.g"), QStringLiteral("i.e"), QStringLiteral("etc"),
                                                QStringLiteral("mr"), QStringLiteral("mrs"), QStringLiteral("ms"),
                                                QStringLiteral("dr"), QStringLiteral("vs"), QStringLiteral("st")};
    constexpr qsizetype longestAbbreviation = 3;
    QString result = text;
    // The text's first word keeps its case: the text may be a fragment selected inside a sentence.
    bool sentenceStart = false;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isLetter()) {
            if (sentenceStart && c.isLower())
                result[i] = c.toUpper();
            sentenceStart = false;
        } else if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
            // A full stop after a known abbreviation does not end the sentence. Looking back no further
            // than the longest one keeps "a.a.a...." linear.
            qsizetype start = i;
            while (start > 0 && i - start <= longestAbbreviation
                   && (result.at(start - 1).isLetter() || result.at(start - 1) == QLatin1Char('.')))
                --start;
            const bool longer = start > 0 && (result.at(start - 1).isLetter() || result.at(start - 1) == QLatin1Char('.'));
            const QString before = longer ? QString() : result.mid(start, i - start).toLower();
            sentenceStart = c != QLatin1Char('.') || !abbreviations.contains(before);
            // Only when whitespace follows: "3.5", "example.com" and "..." inside a word stay as they are.
            if (i + 1 < result.size() && !result.at(i + 1).isSpace())
                sentenceStart = false;
        } else if (c.isDigit()) {
            sentenceStart = false;
        }
    }
    return result;
}

QString collapseSpaces(const QString &text)
{
    // Only between words: leading indentation and trailing spaces are the caller's.
    static const QRegularExpression spaces(QStringLiteral("(?<=\\S) {2,}(?=\\S)"));
    QString result = text;
    return result.replace(spaces, QStringLiteral(" "));
}

QString capitalizeLoneI(const QString &text)
{
    // "i" on its own or before an apostrophe ("i'm"), but not in "i.e." or "x-i-y".
    static const QRegularExpression lone(
        QStringLiteral("(?<![\\p{L}\\p{M}'\u2019.-])i(?![\\p{L}\\p{M}])(?![.-][\\p{L}])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    return result.replace(lone, QStringLiteral("I"));
}

} // namespace

std::optional<QString> SuggestionCache::find(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    m_order.splice(m_order.begin(), m_order, *it);
    return (*it)->second;
}

void SuggestionCache::insert(const QString &key, const QString &replacement)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.constFind(key); it != m_entries.cend()) {
        (*it)->second = replacement;
        m_order.splice(m_order.begin(), m_order, *it);
        return;
    }
    m_order.emplace_front(key, replacement);
    m_entries.insert(key, m_order.begin());
    if (m_order.size() > m_capacity) {
        m_entries.remove(m_order.back().first);
        m_order.pop_back();
    }
}

std::size_t SuggestionCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_order.size();
}

SpellCorrector::SpellCorrector(QString dictionaryDirectory, std::shared_ptr<SuggestionCache> cache)
    : m_directory(std::move(dictionaryDirectory)), m_cache(std::move(cache))
{
}

SpellCorrector::~SpellCorrector() = default;

QString SpellCorrector::detectLanguage(const QString &text)
{
    int cyrillic = 0, devanagari = 0, latin = 0;
    for (const QChar c : text) {
        const char32_t u = c.unicode();
        if (u >= 0x0400 && u <= 0x04FF)
            ++cyrillic;
        else if (u >= 0x0900 && u <= 0x097F)
            ++devanagari;
        else if (c.isLetter())
            ++latin;
    }
    if (cyrillic > 0 && cyrillic >= devanagari && cyrillic >= latin)
        return QStringLiteral("ru");
    if (devanagari > 0 && devanagari >= latin)
        return QStringLiteral("hi");
    return QStringLiteral("en-US");
}

bool SpellCorrector::isSupportedLanguage(const QString &language)
{
    return !dictionaryName(language).isEmpty();
}

bool SpellCorrector::isDictionaryInstalled(const QString &dictionaryDirectory, const QString &language)
{
    const QString name = dictionaryName(language);
    if (name.isEmpty())
        return false;
    const QDir dir(dictionaryDirectory);
    QFile aff(dir.filePath(name + QStringLiteral(".aff")));
    if (!QFile::exists(dir.filePath(name + QStringLiteral(".dic"))) || !aff.open(QIODevice::ReadOnly))
        return false;
    // The encoding is declared near the top ("SET UTF-8"); Hunspell's default is ISO 8859-1.
    for (int line = 0; line < 200 && !aff.atEnd(); ++line) {
        const QByteArray text = aff.readLine().trimmed();
        if (text.startsWith("SET "))
            return text.mid(4).trimmed() == "UTF-8";
    }
    return false;
}

bool SpellCorrector::hasDictionary(const QString &language)
{
    return dictionary(language) != nullptr;
}

Hunspell *SpellCorrector::dictionary(const QString &language)
{
    const QString name = dictionaryName(language);
    if (name.isEmpty())
        return nullptr;
    auto it = m_dictionaries.find(name);
    if (it == m_dictionaries.end()) {
        const QDir dir(m_directory);
        const QByteArray aff = QFile::encodeName(dir.filePath(name + QStringLiteral(".aff")));
        const QByteArray dic = QFile::encodeName(dir.filePath(name + QStringLiteral(".dic")));
        std::unique_ptr<Hunspell> loaded;
        if (QFile::exists(QString::fromLocal8Bit(aff)) && QFile::exists(QString::fromLocal8Bit(dic))) {
            loaded = std::make_unique<Hunspell>(aff.constData(), dic.constData());
            // Text goes in and out as UTF-8; a dictionary in another encoding is not used.
            if (loaded->get_dict_encoding() != "UTF-8")
                loaded.reset();
        }
        it = m_dictionaries.emplace(name, std::move(loaded)).first;
    }
    return it->second.get();
}

const TypingErrors &SpellCorrector::typingErrors(const QString &language)
{
    auto it = m_typingErrors.find(language);
    if (it == m_typingErrors.end())
        it = m_typingErrors.emplace(language, TypingErrors(language)).first;
    return it->second;
}

QString SpellCorrector::bestSuggestion(const QString &word, const QString &language, Hunspell &hunspell)
{
    // Candidates: Hunspell's suggestions (for a capitalised word those in small letters first, so that
    // "Teh" finds "the" before the rare "Te"), then the words one edit away (in Hindi also two syllables
    // swapped) that Hunspell accepts.
    const TypingErrors &errors = typingErrors(language);
    const QString lower = errors.normalized(word);
    QStringList candidates;
    const auto addSuggestions = [&](const QString &of) {
        for (const std::string &suggestion : hunspell.suggest(of.toStdString()))
            candidates.append(QString::fromStdString(suggestion));
    };
    if (lower != word)
        addSuggestions(lower);
    addSuggestions(word);
    // Only a word written in capitals becomes an acronym: "anf" is no slip of "AFN".
    if (!isAllUpper(word))
        candidates.removeIf([](const QString &candidate) { return candidate.size() > 1 && isAllUpper(candidate); });
    candidates.removeDuplicates();
    const qsizetype suggested = candidates.size();
    const WordFrequencies *frequencies = isEnglish(language) ? &WordFrequencies::english() : nullptr;
    if (frequencies && frequencies->isEmpty())
        frequencies = nullptr;
    // Where words are counted, only counted ones: an uncounted word one edit away seldom wins, and
    // asking Hunspell about hundreds of edits would cost more than its suggestions.
    QStringList edits = wordsOneEditAway(lower, errors.alphabet());
    edits += errors.syllablesSwapped(lower);
    for (const QString &edit : std::as_const(edits)) {
        if ((!frequencies || frequencies->contains(edit)) && !candidates.contains(edit) && hunspell.spell(edit.toStdString()))
            candidates.append(edit);
    }

    const double bound = mostLikelyCost(lower.size());
    std::vector<double> costs;
    costs.reserve(std::size_t(candidates.size()));
    bool likelyWord = false, wordOneEditAway = false;
    for (const QString &candidate : std::as_const(candidates)) {
        costs.push_back(errors.cost(lower, candidate));
        if (costs.back() <= bound && !isSplit(candidate, lower)) {
            likelyWord = true;
            wordOneEditAway = wordOneEditAway || oneEditApart(lower, candidate.toLower());
        }
    }
    // Hunspell misses some words two slips away ("biscutes" for "biscuits") and offers splits instead:
    // before a split or nothing wins, the counted words that start alike are weighed too.
    if (!likelyWord && frequencies && !lower.isEmpty()) {
        for (const QString &counted : frequencies->wordsStartingWith(lower.at(0))) {
            if (std::abs(counted.size() - lower.size()) > 2 || lettersApart(counted, lower) > 2
                || candidates.contains(counted))
                continue;
            const double cost = errors.cost(lower, counted);
            if (cost <= bound && hunspell.spell(counted.toStdString())) {
                candidates.append(counted);
                costs.push_back(cost);
            }
        }
    }

    // The likeliest word meant: how likely this typo is of it, times how common it is; where no counts
    // are known, Hunspell's order stands in for them. A split wins only where no word one edit away
    // does: Hunspell offers many that nobody meant ("раб ода" for "рабода").
    double best = -std::numeric_limits<double>::infinity();
    QString replacement = word;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &candidate = candidates.at(i);
        const double cost = costs.at(std::size_t(i));
        if (cost > bound || (wordOneEditAway && isSplit(candidate, lower)))
            continue;
        const double prior = frequencies ? FrequencyWeight * frequencies->logShare(candidate)
                                         : -std::min(HunspellOrderStep * double(std::min(i, suggested)), HunspellOrderMost);
        if (prior - cost > best) {
            best = prior - cost;
            replacement = matchCase(candidate, word);
        }
    }
    return replacement;
}

QString SpellCorrector::correctSpelling(const QString &text, const QString &language, Hunspell &hunspell,
                                               const Limits &limits)
{
    QString result;
    qsizetype last = 0;
    // The run of non-space characters around the current word, found once per run so that a text
    // without spaces is still read once.
    qsizetype chunkEnd = -1;
    bool chunkIsAddress = false;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        if (limits.cancelled && limits.cancelled->load(std::memory_order_relaxed))
            break;
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() >= chunkEnd) {
            qsizetype left = match.capturedStart();
            while (left > 0 && left > chunkEnd && !text.at(left - 1).isSpace())
                --left;
            chunkEnd = match.capturedEnd();
            while (chunkEnd < text.size() && !text.at(chunkEnd).isSpace())
                ++chunkEnd;
            chunkIsAddress = isAddress(QStringView(text).mid(left, chunkEnd - left));
        }
        const QString word = match.captured();
        QString replacement = word;
        if (!chunkIsAddress && !isKnown(hunspell, word)) {
            const QString key = language + QLatin1Char('\x1f') + word;
            if (const auto cached = m_cache ? m_cache->find(key) : std::nullopt) {
                replacement = *cached;
            } else if (std::chrono::steady_clock::now() < limits.suggestUntil) {
                replacement = bestSuggestion(word, language, hunspell);
                if (m_cache)
                    m_cache->insert(key, replacement);
            }
        }
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += replacement;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

std::optional<QString> SpellCorrector::correct(const QString &text, const QString &language)
{
    return correct(text, language, Limits{});
}

std::optional<QString> SpellCorrector::correct(const QString &text, const QString &language, const Limits &limits)
{
    Hunspell *hunspell = dictionary(language);
    if (!hunspell)
        return std::nullopt;
    QString result = correctSpelling(text, language, *hunspell, limits);
    result = removeDoubledWords(result);
    if (isEnglish(language))
        result = capitalizeLoneI(result);
    result = capitalizeSentences(result);
    return collapseSpaces(result);
}

} // namespace qorvel::server

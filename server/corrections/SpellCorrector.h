#pragma once

#include "server/corrections/TypingErrors.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class Hunspell;

namespace qorvel::server {

// The replacements chosen for misspelt words, shared by every corrector of a service: a repeated
// misspelling costs one look-up. Bounded, least recently used out first; safe from any thread.
class SuggestionCache {
public:
    explicit SuggestionCache(std::size_t capacity = 20000) : m_capacity(capacity) {}
    std::optional<QString> find(const QString &key);
    void insert(const QString &key, const QString &replacement);
    std::size_t size() const;

private:
    using Entry = std::pair<QString, QString>;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_entries;
};

// Corrects text with Hunspell and a few plain rules: each misspelt word becomes the word most likely
// meant, by how likely the typo is of it and how common it is (keeping its case and the punctuation
// around it), a lone "i" becomes "I", a doubled word loses its
// copy, a sentence that starts inside the text starts with a capital, and runs of spaces between words
// shrink to one. One corrector per thread: Hunspell's objects are not safe to share.
class SpellCorrector {
public:
    explicit SpellCorrector(QString dictionaryDirectory = QStringLiteral("/usr/share/hunspell"),
                                   std::shared_ptr<SuggestionCache> cache = nullptr);
    ~SpellCorrector();

    // "en-US", "en-GB", "ru" or "hi" from the text's script: Cyrillic, Devanagari, else English.
    static QString detectLanguage(const QString &text);
    static bool isSupportedLanguage(const QString &language);
    // Whether the language's dictionary is installed in UTF-8, without loading it.
    static bool isDictionaryInstalled(const QString &dictionaryDirectory, const QString &language);
    bool hasDictionary(const QString &language);

    // How much work one text may take: suggestions are looked for until `suggestUntil` (later
    // misspellings stay as written), and nothing more is done once `cancelled` is set.
    struct Limits {
        std::chrono::steady_clock::time_point suggestUntil = std::chrono::steady_clock::time_point::max();
        const std::atomic_bool *cancelled = nullptr;
    };

    // The corrected text, or nothing when the language's dictionary is not installed.
    std::optional<QString> correct(const QString &text, const QString &language, const Limits &limits);
    std::optional<QString> correct(const QString &text, const QString &language);

private:
    Hunspell *dictionary(const QString &language);
    QString correctSpelling(const QString &text, const QString &language, Hunspell &dictionary, const Limits &limits);
    QString bestSuggestion(const QString &word, const QString &language, Hunspell &dictionary);
    const TypingErrors &typingErrors(const QString &language);

    QString m_directory;
    std::shared_ptr<SuggestionCache> m_cache;
    std::map<QString, std::unique_ptr<Hunspell>> m_dictionaries; // null: looked for and missing
    std::map<QString, TypingErrors> m_typingErrors;
};

} // namespace qorvel::server

#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>

class Hunspell;

namespace qorvel::standin {

// Corrects text with Hunspell and a few plain rules: each misspelt word becomes its best suggestion
// (keeping its case and the punctuation around it), a lone "i" becomes "I", a doubled word loses its
// copy, a sentence starts with a capital, and runs of spaces between words shrink to one.
class StandinSpellCorrector {
public:
    explicit StandinSpellCorrector(QString dictionaryDirectory = QStringLiteral("/usr/share/hunspell"));
    ~StandinSpellCorrector();

    // "en-US", "en-GB", "ru" or "hi" from the text's script: Cyrillic, Devanagari, else English.
    static QString detectLanguage(const QString &text);
    static bool isSupportedLanguage(const QString &language);
    bool hasDictionary(const QString &language);

    // The corrected text, or nothing when the language's dictionary is not installed.
    std::optional<QString> correct(const QString &text, const QString &language);

private:
    Hunspell *dictionary(const QString &language);
    QString correctSpelling(const QString &text, Hunspell &dictionary);

    QString m_directory;
    std::map<QString, std::unique_ptr<Hunspell>> m_dictionaries; // null: looked for and missing
};

} // namespace qorvel::standin

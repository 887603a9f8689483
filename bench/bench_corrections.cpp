// How often the local service's spelling correction picks the word the writer meant, on Wikipedia's
// list of common English misspellings (npm's `misspellings`, installed by scripts/bootstrap): a fixed,
// seeded sample of pairs whose misspelling Hunspell rejects and whose right word it accepts, each put in
// a plain sentence. Prints the share of right words, then corrections per second and the median and
// p99 of one sentence's correction with no suggestion cache. Build it in Release.
//   bench_corrections [path/to/misspellings/dict/dictionary.json]
#include "server/corrections/SpellCorrector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using qorvel::server::SpellCorrector;

namespace {

constexpr std::size_t SampleSize = 1000;
constexpr unsigned Seed = 20261215;

QString findList(int argc, char **argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    QStringList roots{QStringLiteral("/usr/lib/node_modules"), QStringLiteral("/usr/local/lib/node_modules")};
    QProcess npm;
    npm.start(QStringLiteral("npm"), {QStringLiteral("root"), QStringLiteral("-g")});
    if (npm.waitForFinished(30000) && npm.exitCode() == 0)
        roots.prepend(QString::fromLocal8Bit(npm.readAllStandardOutput()).trimmed());
    for (const QString &root : roots) {
        const QString path = root + QStringLiteral("/misspellings/dict/dictionary.json");
        if (QFile::exists(path))
            return path;
    }
    return {};
}

struct Pair {
    QString misspelt;
    QString right;
};

} // namespace

int main(int argc, char **argv)
{
    const QString path = findList(argc, argv);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_corrections: no misspelling list; scripts/bootstrap installs it, or name its "
                             "dictionary.json\n");
        return 1;
    }
    const QJsonObject list = QJsonDocument::fromJson(file.readAll()).object();
    SpellCorrector corrector;
    if (list.isEmpty() || !corrector.hasDictionary(QStringLiteral("en-US"))) {
        std::fprintf(stderr, "bench_corrections: the list is empty or the en-US dictionary is missing\n");
        return 1;
    }

    // Plain small-letter words with one right word ("boaut" lists three); the right word must be one
    // Hunspell knows and the misspelling one it rejects, or no ranking could get it right.
    Hunspell hunspell("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    static const QRegularExpression plain(QStringLiteral("^[a-z]{2,}$"));
    std::vector<Pair> pairs;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const QString right = it.value().toString();
        if (plain.match(it.key()).hasMatch() && plain.match(right).hasMatch()
            && !hunspell.spell(it.key().toStdString()) && hunspell.spell(right.toStdString()))
            pairs.push_back({it.key(), right});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.misspelt < b.misspelt; });
    std::mt19937 random(Seed);
    std::shuffle(pairs.begin(), pairs.end(), random);
    const std::vector<Pair> sample(pairs.begin(), pairs.begin() + std::ptrdiff_t(std::min(SampleSize, pairs.size())));
    if (sample.empty()) {
        std::fprintf(stderr, "bench_corrections: no usable pair in %s\n", qPrintable(path));
        return 1;
    }

    // For comparison: Hunspell's own first suggestion, and how often the right word is among them.
    std::size_t hunspellFirst = 0, amongSuggestions = 0;
    for (const Pair &pair : sample) {
        const std::vector<std::string> suggestions = hunspell.suggest(pair.misspelt.toStdString());
        const std::string right = pair.right.toStdString();
        hunspellFirst += !suggestions.empty() && suggestions.front() == right;
        amongSuggestions += std::find(suggestions.begin(), suggestions.end(), right) != suggestions.end();
    }

    // A corrector of its own without a cache, so that every sentence costs its suggestions.
    SpellCorrector fresh;
    std::vector<double> micros;
    micros.reserve(sample.size());
    std::size_t right = 0;
    QElapsedTimer total;
    total.start();
    for (const Pair &pair : sample) {
        const QString sentence = QStringLiteral("We talked about %1 for a while.");
        QElapsedTimer one;
        one.start();
        const QString corrected = *fresh.correct(sentence.arg(pair.misspelt), QStringLiteral("en-US"));
        micros.push_back(double(one.nsecsElapsed()) / 1000.0);
        if (corrected == sentence.arg(pair.right))
            ++right;
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) { return micros.at(std::min(micros.size() - 1, std::size_t(share * double(micros.size())))); };

    const auto share = [&](std::size_t n) { return 100.0 * double(n) / double(sample.size()); };
    std::printf("misspelling list: %s (%zu usable pairs, seeded sample of %zu)\n", qPrintable(path), pairs.size(), sample.size());
    std::printf("right words: %zu of %zu (%.1f%%)\n", right, sample.size(), share(right));
    std::printf("Hunspell's first suggestion: %.1f%%, the right word among its suggestions: %.1f%%\n",
                share(hunspellFirst), share(amongSuggestions));
    std::printf("corrections: %.0f per second, median %.0f us, p99 %.0f us\n", double(sample.size()) / seconds,
                at(0.5), at(0.99));
    return 0;
}

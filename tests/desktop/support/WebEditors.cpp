#include "WebEditors.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace qorvel::test {

namespace {

const QString folder = QStringLiteral(QORVEL_WEB_EDITORS_DIR);

// The words of a model; the names of HTML's character references (&nbsp;) are none.
QSet<QString> wordsOf(QString text)
{
    static const QRegularExpression reference(QStringLiteral("&#?\\w+;"));
    static const QRegularExpression word(QStringLiteral("\\p{L}[\\p{L}\\p{M}]*"));
    text.replace(reference, QStringLiteral(" "));
    QSet<QString> words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.insert(it.next().captured());
    return words;
}

} // namespace

QString webEditorsMissing()
{
    // The lock bootstrap copies in once an install has finished: the editors are whole and current.
    QFile lock(folder + QStringLiteral("/package-lock.json"));
    QFile installed(folder + QStringLiteral("/node_modules/.installed-lock.json"));
    if (!installed.open(QIODevice::ReadOnly))
        return QStringLiteral("the web editors are not installed (scripts/bootstrap --tests installs them from npm)");
    if (!lock.open(QIODevice::ReadOnly) || lock.readAll() != installed.readAll())
        return QStringLiteral("the installed web editors are not the pinned ones (run scripts/bootstrap --tests)");
    return {};
}

WebEditorPage::WebEditorPage() : m_server(QByteArray())
{
    m_server.serveFolder(QStringLiteral("/editors/"), folder);
}

bool WebEditorPage::listen() { return m_server.listen(); }

QString WebEditorPage::url(const QString &editor) const
{
    return m_server.url() + QStringLiteral("editors/page.html?editor=") + editor;
}

bool WebEditorPage::done(int command, int timeoutMs)
{
    return spinUntil([&] { return report().value(QStringLiteral("loaded")).toInt() >= command; }, timeoutMs);
}

bool WebEditorPage::load(const QString &editor, const QString &html, const QString &selectWord, int nth,
                         const QString &dir)
{
    QJsonObject command{{QStringLiteral("editor"), editor}, {QStringLiteral("load"), html}};
    if (!dir.isEmpty())
        command.insert(QStringLiteral("dir"), dir);
    if (!selectWord.isEmpty())
        command.insert(QStringLiteral("select"),
                       QJsonObject{{QStringLiteral("word"), selectWord}, {QStringLiteral("nth"), nth}});
    // Another editor's page loads first: a minute on a loaded machine.
    if (!done(m_server.sendCommand(command), 60000))
        return false;
    const auto ready = [&] {
        const QJsonObject now = report();
        return now.value(QStringLiteral("editor")).toString() == editor
            && now.value(QStringLiteral("focus")).toString() == QLatin1String("editor")
            && (selectWord.isEmpty()
                || (now.value(QStringLiteral("selected")).toString() == selectWord
                    // An editor with a selection of its own holds the word there too.
                    && (now.value(QStringLiteral("modelSelected")).isNull()
                        || now.value(QStringLiteral("modelSelected")).toString() == selectWord)));
    };
    if (spinUntil(ready, 5000) || !selectWord.isEmpty())
        return ready();
    // A page just loaded may not have had the window's focus when its editor asked for it.
    return done(m_server.sendCommand({{QStringLiteral("focus"), QStringLiteral("editor")}}), 10000) && spinUntil(ready, 10000);
}

bool WebEditorPage::focusOther()
{
    return done(m_server.sendCommand({{QStringLiteral("focus"), QStringLiteral("other")}}), 10000)
        && spinUntil([&] { return report().value(QStringLiteral("focus")).toString() == QLatin1String("other"); }, 10000);
}

bool WebEditorPage::holdAtPastes(const QList<int> &pastes)
{
    QJsonArray numbers;
    for (int paste : pastes)
        numbers.append(paste);
    return done(m_server.sendCommand({{QStringLiteral("hold"), QJsonObject{{QStringLiteral("pastes"), numbers}}}}), 10000);
}

bool WebEditorPage::holdAtSelection(const QString &text)
{
    return done(m_server.sendCommand({{QStringLiteral("hold"), QJsonObject{{QStringLiteral("selected"), text}}}}), 10000);
}

std::optional<QPoint> WebEditorPage::otherFieldOnScreen()
{
    // Two places, so that the page sees the pointer move whichever it was on.
    for (const char *at : {"450 450", "460 460"}) {
        if (!xdotool(QStringLiteral("mousemove %1").arg(QLatin1String(at)).split(u' ')))
            return std::nullopt;
    }
    if (!spinUntil([&] { return report().value(QStringLiteral("viewport")).isArray(); }, 10000))
        return std::nullopt;
    const QJsonArray viewport = report().value(QStringLiteral("viewport")).toArray();
    const QJsonArray other = report().value(QStringLiteral("otherAt")).toArray();
    return QPoint(viewport.at(0).toInt() + other.at(0).toInt(), viewport.at(1).toInt() + other.at(1).toInt());
}

QString WebEditorPage::model() const { return report().value(QStringLiteral("model")).toString(); }

QStringList WebEditorPage::states() const
{
    QStringList states;
    for (const QJsonValue &state : report().value(QStringLiteral("states")).toArray())
        states.append(state.toString());
    return states;
}

QStringList WebEditorPage::inputs() const
{
    QStringList inputs;
    for (const QJsonValue &input : report().value(QStringLiteral("inputs")).toArray())
        inputs.append(input.toObject().value(QStringLiteral("html")).toString());
    return inputs;
}

QStringList WebEditorPage::errors() const
{
    QStringList errors;
    for (const QJsonValue &error : report().value(QStringLiteral("errors")).toArray())
        errors.append(error.toString());
    return errors;
}

QStringList WebEditorPage::saves() const
{
    QStringList saves;
    for (const QJsonValue &save : report().value(QStringLiteral("saves")).toArray())
        saves.append(save.toObject().value(QStringLiteral("html")).toString());
    return saves;
}

bool EditorsInBrowser::open(const QString &browserName, const QString &editor)
{
    if (browser && name == browserName)
        return true;
    browser.reset();
    page = std::make_unique<WebEditorPage>();
    name = browserName;
    browser = makeBrowser(browserName);
    return page->listen()
        && browser->start(page->url(editor),
                          [this, editor] { return page->report().value(QStringLiteral("editor")).toString() == editor; })
        && browser->focus();
}

namespace {

// Stands for a space right beside a replaced word in what corrected() returns when asked to mark them.
constexpr QChar besideChange(0xE000);

QString corrected(const QString &before, const QList<WordFix> &fixes, bool markSpacesBeside)
{
    QString model = before;
    for (const WordFix &fix : fixes) {
        const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{M}])") + QRegularExpression::escape(fix.word)
                                      + QStringLiteral("(?![\\p{L}\\p{M}])"));
        QString result;
        qsizetype from = 0;
        int seen = 0;
        for (auto it = word.globalMatch(model); it.hasNext();) {
            const auto match = it.next();
            if (fix.nth >= 0 && seen++ != fix.nth)
                continue;
            result += model.mid(from, match.capturedStart() - from);
            // The space beside the word, inside or outside the element that holds it.
            static const QRegularExpression spaceBefore(QStringLiteral(" ((?:<[^<>]+>)*)$"));
            static const QRegularExpression spaceAfter(QStringLiteral("^((?:<[^<>]+>)*) "));
            if (markSpacesBeside) {
                const auto space = spaceBefore.match(result);
                if (space.hasMatch())
                    result[space.capturedStart()] = besideChange;
            }
            result += fix.replacement;
            from = match.capturedEnd();
            if (markSpacesBeside) {
                const auto space = spaceAfter.match(QStringView(model).mid(from));
                if (space.hasMatch()) {
                    result += space.captured(1) + besideChange;
                    from += space.capturedLength();
                }
            }
        }
        model = result + model.mid(from);
    }
    return model;
}

} // namespace

QString expectedModel(const QString &before, const QList<WordFix> &fixes) { return corrected(before, fixes, false); }

bool matchesBesideNoBreakSpaces(const QString &model, const QString &before, const QList<WordFix> &fixes)
{
    QStringList parts = corrected(before, fixes, true).split(besideChange);
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    const QRegularExpression expected(
        QRegularExpression::anchoredPattern(parts.join(QStringLiteral("(?: |&nbsp;|\\x{00A0})"))));
    return expected.match(model).hasMatch();
}

QStringList strangeWords(const QStringList &states, const QString &before, const QString &after)
{
    const QSet<QString> known = wordsOf(before) | wordsOf(after);
    QSet<QString> strange;
    for (const QString &state : states)
        strange |= wordsOf(state) - known;
    QStringList list(strange.begin(), strange.end());
    list.sort();
    return list;
}

} // namespace qorvel::test

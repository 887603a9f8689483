#pragma once

// The rich-text editors web applications are built on (Quill, CKEditor 5, TinyMCE, Trix, ProseMirror,
// Lexical, Slate), and a page's own mail composer, pinned in tests/desktop/editors and served to a browser
// on 127.0.0.1 by the page there, one editor at a time beside a plain field. A correction is judged by the
// editor's own model (what an application saves or sends), and by every model the editor held on the way.

#include "Browsers.h"
#include "PageServer.h"

#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qorvel::test {

// Why the editors cannot be served here; empty when they are installed.
QString webEditorsMissing();

class WebEditorPage {
public:
    WebEditorPage();
    bool listen();
    // The page of `editor` ("quill", "ckeditor", "tinymce", "trix", "prosemirror", "lexical", "slate",
    // "webmail", "plain").
    QString url(const QString &editor) const;
    // Starts `editor` afresh holding `html`, focused, with the `nth` occurrence of `selectWord`
    // selected when one is given; true once the page reports it so. `dir`: the direction of the
    // editor's container ("rtl"), which its paragraphs take.
    bool load(const QString &editor, const QString &html, const QString &selectWord = {}, int nth = 0,
              const QString &dir = {});
    // Moves the page's focus to its plain field.
    bool focusOther();
    // From now on, holds the page once the editor has taken each of the pastes numbered in `pastes`
    // (1: the next), until server().release().
    bool holdAtPastes(const QList<int> &pastes);
    // Holds the page once `text` is selected, until server().release().
    bool holdAtSelection(const QString &text);
    // The middle of the plain field on the screen, found by moving the pointer over the page; none when
    // the page does not tell.
    std::optional<QPoint> otherFieldOnScreen();

    QJsonObject report() const { return m_server.reported(); }
    // The editor's own model, as the editor gives it.
    QString model() const;
    // Every distinct model since the content was loaded, oldest first.
    QStringList states() const;
    // The mail composer's own record: every state its input listener was called with, and every draft it
    // saved, oldest first.
    QStringList inputs() const;
    QStringList saves() const;
    // What the page threw since it loaded.
    QStringList errors() const;
    PageServer &server() { return m_server; }

private:
    bool done(int command, int timeoutMs);

    PageServer m_server;
};

// A misspelt word and what it becomes; `nth` >= 0: only that occurrence (a selection), else every one.
struct WordFix {
    QString word;
    QString replacement;
    int nth = -1;
};

// The editors' page open in one browser, kept for the rows of that browser; the next browser's rows
// start their own.
struct EditorsInBrowser {
    QString name;
    std::unique_ptr<WebEditorPage> page;
    std::unique_ptr<Browser> browser;
    // Opens `editor`'s page in browser `browserName`, unless that browser has the page open already.
    bool open(const QString &browserName, const QString &editor);
};

// The model `before` once only the misspelt words are replaced (whole words, in the order of the text).
QString expectedModel(const QString &before, const QList<WordFix> &fixes);
// Whether `model` is expectedModel(before, fixes), but for spaces right beside a replaced word that are
// no-break ones: a browser's own editing makes a space before or after an inline element so on any edit
// there, the user's own typing and pasting too.
bool matchesBesideNoBreakSpaces(const QString &model, const QString &before, const QList<WordFix> &fixes);
// The words of `states` that are neither in `before` nor in `after`: a word the user never wrote.
QStringList strangeWords(const QStringList &states, const QString &before, const QString &after);

} // namespace qorvel::test

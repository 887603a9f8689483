#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvel {

// The rich content a field offered beside its plain text when it was copied.
struct RichTextContent {
    // The item's text/html, decoded; absent when it offered none or it could not be read.
    std::optional<QString> html;
    // The item's text/rtf, as offered.
    std::optional<QByteArray> rtf;
    // Every rich type the item offered: HTML, RTF, an application's own document format.
    QStringList types;

    bool operator==(const RichTextContent &) const = default;
};

// What a correction's paste offers where the field was rich.
struct RichTextPaste {
    enum class Form {
        // The plain correction alone: it changes nothing but the words there.
        plainText,
        // The copied rich content with only the corrected words changed, beside the plain text.
        richText,
        // Nothing: the corrected words cannot be placed in the formatting without changing it, and
        // plain text would lose it.
        refused,
    };
    Form form = Form::plainText;
    std::optional<QString> html;
    std::optional<QByteArray> rtf;
};

// Places the corrected words of a copied text in the rich content the field offered with it, so that
// a paste changes the words and nothing else: formatting, links, paragraphs and line breaks stay as
// they were. A changed word is replaced inside the run of text (one HTML text node, one RTF text run)
// that holds it; a change that would straddle two runs of different looks, a break or an image, or
// text that does not read as the copied text, cannot be placed. Pure functions.
class RichTextCorrection {
public:
    RichTextCorrection() = delete;

    // The clipboard types that carry rich text: HTML, RTF, and the applications' own documents.
    static bool isRichType(const QString &type);
    // An application's own document format (a word processor's): it imports RTF and HTML as whole
    // paragraphs, so only a whole field can be pasted to it as rich text.
    static bool isDocumentFormat(const QString &type);

    // text/html as offered: UTF-16 with its byte-order mark, otherwise UTF-8; a C string's
    // terminator dropped.
    static QString decodedHtml(const QByteArray &bytes);

    // `html` with the words that `corrected` changes in `copied` (the plain text copied with it)
    // replaced where they stand; absent when a change cannot be placed.
    static std::optional<QString> correctedHtml(const QString &html, const QString &copied, const QString &corrected);
    // The same for RTF.
    static std::optional<QByteArray> correctedRtf(const QByteArray &rtf, const QString &copied,
                                                  const QString &corrected);
    // All of the HTML's text is one run without formatting of its own: elements that only carry
    // the context's style (a span or one paragraph without a look of its own, or a browser's wrapper
    // with the field's computed style) around it, no break inside, nothing but text.
    static bool isPlainRun(const QString &html);

    // The rich content adds nothing to `copied` that a plain paste would lose: a plain text editor's
    // lines in markup (a Qt text document of like paragraphs, line for line the copied text).
    static bool isPlainTextOnly(const RichTextContent &rich, const QString &copied);

    // Whether a correction of `copied` could be pasted into the field that offered `rich` with it,
    // whatever the correction turns out to be, as far as the content alone tells: false when its rich
    // text does not read as the copied text, or the field takes rich text only as whole paragraphs
    // (a word processor) and this is a selection that is not one run.
    static bool canPaste(const RichTextContent &rich, const QString &copied, bool wholeField);

    // What to paste for `corrected` where the field offered `rich` with `copied`; `wholeField` when
    // the paste replaces the whole field. One run on one line is pasted as plain text, which takes
    // that run's look as typed text would (in a browser, only a run without a look of its own:
    // Firefox drops the style of a whole run replaced).
    static RichTextPaste paste(const RichTextContent &rich, const QString &copied, const QString &corrected,
                               bool wholeField);
};

} // namespace qorvel

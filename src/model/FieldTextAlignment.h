#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace qorvel {

// One piece of a field's text as the application shows it to accessibility, in document order.
struct FieldTextPiece {
    QString text;
    // False for text that cannot be changed where it stands: an image's name, a break between blocks.
    bool editable = true;
    // The part of the piece the application reports selected, in UTF-16 positions [first, second).
    std::optional<std::pair<qsizetype, qsizetype>> selected;

    bool operator==(const FieldTextPiece &) const = default;
};

// One change made where it stands: in piece `piece`, the UTF-16 positions [from, to) become `with`.
struct FieldTextEdit {
    int piece = 0;
    qsizetype from = 0;
    qsizetype to = 0;
    QString with;

    bool operator==(const FieldTextEdit &) const = default;
};

// Where each character of a copied text stands in the field's shown text. The two are the same text
// laid out by two readers: the copy may have blank lines, list bullets and image names that the shown
// text lacks or has otherwise, and the shown text holds markers of its own (a list item's bullet, an
// object's place). Letters and digits must all be found, in order.
class FieldTextAlignment {
public:
    // How far apart two readings of one text may stray before they count as two texts: characters
    // skipped on either side to find the same run again.
    static constexpr qsizetype resyncWindow = 64;
    static constexpr qsizetype resyncRun = 6;

    // Absent when the shown text does not read as the copied text. `selectionOnly`: the copied text is
    // the selection, which the pieces' selected parts tell; otherwise it is all of the pieces.
    static std::optional<FieldTextAlignment> align(const QList<FieldTextPiece> &pieces, const QString &copied,
                                                   bool selectionOnly);

    // The edits that turn the shown text into the one `corrected` (a correction of the copied text)
    // stands for, last in the text first, so that each leaves the positions of the next alone: one a
    // changed word, a word split or words joined, with as little of the text around it as it needs;
    // changes that reach into one another are one edit. Absent when a change cannot be made where it
    // stands: outside an editable piece, across two pieces or an object's place, over text the copy
    // did not show, or a new line break.
    std::optional<QList<FieldTextEdit>> edits(const QString &corrected) const;

    // The pieces' texts with `edits` made.
    static QList<QString> applied(const QList<FieldTextPiece> &pieces, const QList<FieldTextEdit> &edits);

    // Piece and position of each UTF-16 unit of the copied text; piece -1 where the shown text does not
    // have it.
    struct Place {
        int piece = -1;
        qsizetype at = 0;
    };
    const QList<Place> &places() const { return m_places; }

private:
    // The edit only puts a space between two blocks the field shows apart already.
    bool separatesAtBreak(const FieldTextEdit &edit) const;

    FieldTextAlignment(QList<FieldTextPiece> pieces, QString copied, QList<Place> places)
        : m_pieces(std::move(pieces)), m_copied(std::move(copied)), m_places(std::move(places))
    {
    }

    QList<FieldTextPiece> m_pieces;
    QString m_copied;
    QList<Place> m_places;
};

} // namespace qorvel

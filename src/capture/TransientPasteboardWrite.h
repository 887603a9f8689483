#pragma once

#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvel {

// The record of one paste item we put on the clipboard: the text, a fresh marker under our private
// type, and the hints that keep clipboard histories from keeping it.
struct TransientPasteboardWrite {
    // The text pasted.
    QString value;
    QString marker;
    QString markerType;
    qint64 changeCount = 0;
    // The item as written: the text, its rich forms, the marker and the hints.
    PasteboardValues values;
    // What our own Copy took from the field: a manager that keeps the selections in step copies the
    // selection our keys made onto the clipboard too.
    QStringList copiedTexts;
    // Copies of ours that the application had not answered when the item was written: each may still
    // be answered, after the item, with one of `copiedTexts`.
    int lateCopyAnswers = 0;
    // The application our Copies went to.
    std::optional<quint32> copiedApplication;
    // The user's actions from this mark on are theirs: what the application copies after the user
    // did what copies there is their own Copy, not an answer to ours.
    std::optional<quint64> userActionMark;

    // Who holds the clipboard, as far as this write can tell.
    enum class Holder {
        ourItem,
        // A clipboard manager's copy of our item, or of what our Copy took.
        managersCopy,
        // The focused application answering one of our Copies late.
        lateCopyAnswer,
        // The user, or another program: theirs to keep.
        someoneElse,
    };

    // The public clipboard-manager convention's markers, set with empty data.
    static QStringList clipboardManagerIgnoredTypes();

    // `rich`: the same text as rich content (HTML, RTF), offered beside the plain text.
    static TransientPasteboardWrite install(const QString &value, const QString &marker,
                                            const QString &markerType, Pasteboard &pasteboard,
                                            const PasteboardValues &rich = {});

    // The clipboard still holds this item: the same change count, the same marker. Reads nothing but
    // our own item.
    bool isStillOurs(Pasteboard &pasteboard) const;
    // Who holds the clipboard now: this item, a clipboard manager's copy of it (plain text only, our
    // text), a late answer to one of our Copies (all three ours to put the user's content back over),
    // or anyone else, whose content stays. Reads another program's item, in its own time.
    QCoro::Task<Holder> holder(Pasteboard &pasteboard) const;

    // A plain-text-only offer (a manager's mark of its own item aside) of the pasted text or of a
    // text our Copy took, or a manager's marked item with nothing in it.
    QCoro::Task<bool> isManagersCopy(Pasteboard &pasteboard) const;
    // The application our Copies went to offers a text our Copy took while one of our Copies is
    // unanswered: its answer, whatever types come with the text. The user copying in the field after
    // the paste copies the corrected text, or a part of it, and keeps it.
    QCoro::Task<bool> isLateCopyAnswer(Pasteboard &pasteboard) const;
};

} // namespace qorvel

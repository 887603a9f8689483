#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace qorvel::FieldCharacters {

// Accessibility counts characters (code points), not UTF-16 units.
qint64 count(QStringView text);
// The UTF-16 position of `characters` characters into `text`.
qsizetype unitsOf(const QString &text, qint64 characters);
// The texts one after another, in one normalization form.
QString joined(const QList<QString> &texts);
// The text's letters, digits and signs, without spaces, line breaks, zero-width marks and objects.
QString words(const QString &text);
// Without the zero-width marks an editor keeps in its text (a caret's place, an object's).
QString withoutMarks(QString text);
// A no-break space read as the space it stands for: browsers and editors turn one into the other
// beside an edit, as they do for the user's own typing.
QString spacesAlike(QString text);
// The grapheme of `text` that starts at `at`, or that ends there.
QString graphemeFrom(const QString &text, qsizetype at);
QString graphemeUpTo(const QString &text, qsizetype at);
bool hasRightToLeft(const QString &text);

inline constexpr char16_t noBreakSpace = 0x00A0;

} // namespace qorvel::FieldCharacters

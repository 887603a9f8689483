#pragma once

#include "ui/QorvelPalette.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;

namespace qorvel {

class UserDefaults;
struct BoolPreference;
struct StringPreference;

// The building blocks the views share: labels in the type scale, tones from the palette, switches
// and pickers bound to a preference, disclosure rows and framed sections.
namespace QorvelWidgets {

enum class TextStyle { body, headline, subheadline, caption, footnote, title };

// A plain-text, wrapping label.
QLabel *label(QWidget *parent, const QString &objectName, TextStyle style = TextStyle::body,
              const QString &text = {});
void setSecondary(QLabel *label);
// A status tone as text, made readable on the label's ground; none gives the primary text colour.
void setTone(QLabel *label, std::optional<StatusTone> tone);

// A switch for a Boolean preference, named after its key plus "Switch", kept in step with the store.
QCheckBox *preferenceSwitch(QWidget *parent, UserDefaults &defaults, const BoolPreference &preference,
                            const QString &title);

// A picker over raw string values that writes the chosen one to `preference` at once.
QComboBox *preferencePicker(QWidget *parent, const QString &objectName, const QList<QPair<QString, QString>> &entries,
                            UserDefaults &defaults, const StringPreference &preference);
// Selects the entry holding `value`, none when no entry does; the store is not written.
void selectRawValue(QComboBox *picker, const QString &value);

// The triangle of a disclosure control.
QString disclosureArrow(bool expanded);
// Runs `action` on each left click on `target` (a label row that toggles what it names).
void onClick(QWidget *target, std::function<void()> action);

// A section of the grouped form: a header (may be empty) over a framed body.
QWidget *section(QWidget *parent, const QString &objectName, const QString &header, QWidget *body);

} // namespace QorvelWidgets

} // namespace qorvel

#pragma once

#include "settings/SettingsPresentation.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;

namespace qorvel {

class UserDefaults;

// Small building blocks the settings views share: labels in the type scale, tones from the palette,
// switches bound to a preference, and a segmented picker over raw string values.
namespace SettingsWidgets {

enum class TextStyle { body, headline, subheadline, caption, footnote, title };

// A plain-text, wrapping label.
QLabel *label(QWidget *parent, const QString &objectName, TextStyle style = TextStyle::body,
              const QString &text = {});
void setSecondary(QLabel *label);
// A status tone as text, made readable on the label's ground; none gives the primary text colour.
void setTone(QLabel *label, std::optional<StatusTone> tone);
QColor color(StatusTone tone);

// A switch for a Boolean preference with its reader's default, kept in step with the store.
QCheckBox *preferenceSwitch(QWidget *parent, UserDefaults &defaults, const QString &key, bool fallback,
                            const QString &title);

// A picker over raw string values that writes the chosen one under `key` at once.
QComboBox *preferencePicker(QWidget *parent, const QString &objectName, const QList<QPair<QString, QString>> &entries,
                            UserDefaults &defaults, const QString &key);
// Selects the entry holding `value`, none when no entry does; the store is not written.
void selectRawValue(QComboBox *picker, const QString &value);

// The triangle of a disclosure control.
QString disclosureArrow(bool expanded);
// Runs `action` on each left click on `target` (a label row that toggles what it names).
void onClick(QWidget *target, std::function<void()> action);

// A section of the grouped form: a header (may be empty) over a framed body.
QWidget *section(QWidget *parent, const QString &objectName, const QString &header, QWidget *body);

} // namespace SettingsWidgets

// Segments over raw string values; a stored value that none carries selects no segment.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QList<QPair<QString, QString>> &titlesAndValues, QWidget *parent = nullptr);

    // The selected segment's value; empty when none is selected.
    QString value() const;
    void setValue(const QString &value);
    QList<QWidget *> segments() const;

Q_SIGNALS:
    // The user chose a segment.
    void chosen(const QString &value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();

    QButtonGroup *m_group;
    QList<QString> m_values;
};

} // namespace qorvel

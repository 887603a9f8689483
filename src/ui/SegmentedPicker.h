#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QButtonGroup;

namespace qorvel {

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

#pragma once

#include <QSlider>

#include <functional>

namespace qorvel {

// A slider whose value assistive technology reads as words ("3 seconds") while its description keeps
// the hint of what it controls. A plain slider offers only the bare number, and a description
// changed to say the value loses the hint.
class QorvelSpokenSlider : public QSlider {
    Q_OBJECT
public:
    QorvelSpokenSlider(Qt::Orientation orientation, std::function<QString(int value)> spokenValue,
                       QWidget *parent = nullptr);

    QString spokenValue() const { return m_spokenValue(value()); }

private:
    std::function<QString(int)> m_spokenValue;
};

} // namespace qorvel

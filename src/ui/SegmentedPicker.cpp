#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace qorvel {

// The chosen segment filled with the highlight colour, the others plain: in the light settings window
// and the dark onboarding one alike. The colours are the picker's palette, written out: a style
// sheet's own palette() refers to the application's palette, not the window's.
void SegmentedPicker::applyStyle()
{
    const QPalette colours = palette();
    const auto css = [](const QColor &color) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    const QList<QAbstractButton *> buttons = m_group->buttons();
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        const QString left = index == 0 ? QStringLiteral("6px") : QStringLiteral("0px");
        const QString right = index == buttons.size() - 1 ? QStringLiteral("6px") : QStringLiteral("0px");
        buttons[index]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; %4 padding: 4px 12px;"
                           " min-height: 18px; border-top-left-radius: %5; border-bottom-left-radius: %5;"
                           " border-top-right-radius: %6; border-bottom-right-radius: %6; }"
                           "QPushButton:hover:!checked { background: %7; }"
                           "QPushButton:checked { color: %8; background: %9; border-color: %9; }"
                           "QPushButton:disabled { color: %10; }")
                .arg(css(colours.color(QPalette::Active, QPalette::ButtonText)),
                     css(colours.color(QPalette::Active, QPalette::Button)), css(colours.color(QPalette::Mid)),
                     index == 0 ? QString() : QStringLiteral("border-left: none;"), left, right,
                     css(colours.color(QPalette::Midlight)), css(colours.color(QPalette::HighlightedText)),
                     css(colours.color(QPalette::Active, QPalette::Highlight)),
                     css(colours.color(QPalette::Disabled, QPalette::ButtonText))));
    }
}

void SegmentedPicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
}

SegmentedPicker::SegmentedPicker(const QList<QPair<QString, QString>> &titlesAndValues, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (const auto &[title, value] : titlesAndValues) {
        auto *button = new QPushButton(title, this);
        button->setObjectName(QStringLiteral("segment_") + value);
        button->setCheckable(true);
        m_group->addButton(button, int(m_values.size()));
        m_values.append(value);
        layout->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT chosen(m_values.value(id)); });
    applyStyle();
}

QString SegmentedPicker::value() const
{
    const int id = m_group->checkedId();
    return id >= 0 ? m_values.value(id) : QString();
}

void SegmentedPicker::setValue(const QString &value)
{
    const int index = int(m_values.indexOf(value));
    if (index < 0) {
        // An exclusive group keeps one button checked; lift that to show no selection.
        m_group->setExclusive(false);
        for (auto *button : m_group->buttons())
            button->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    m_group->button(index)->setChecked(true);
}

QList<QWidget *> SegmentedPicker::segments() const
{
    QList<QWidget *> result;
    for (auto *button : m_group->buttons())
        result.append(button);
    return result;
}

} // namespace qorvel

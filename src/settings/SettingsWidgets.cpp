#include "settings/SettingsWidgets.h"

#include "core/UserDefaults.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelTypeScale.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QMouseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

namespace SettingsWidgets {

QLabel *label(QWidget *parent, const QString &objectName, TextStyle style, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    switch (style) {
    case TextStyle::title: label->setFont(QorvelTypeScale::font(QorvelTypeScale::windowTitle, QFont::Bold)); break;
    case TextStyle::headline: label->setFont(QorvelTypeScale::font(QorvelTypeScale::body, QFont::DemiBold)); break;
    case TextStyle::subheadline: label->setFont(QorvelTypeScale::font(QorvelTypeScale::detail, QFont::DemiBold)); break;
    case TextStyle::caption: label->setFont(QorvelTypeScale::font(QorvelTypeScale::footnote)); break;
    case TextStyle::footnote: label->setFont(QorvelTypeScale::font(QorvelTypeScale::caption)); break;
    case TextStyle::body: label->setFont(QorvelTypeScale::font(QorvelTypeScale::body)); break;
    }
    return label;
}

void setSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QorvelPalette::secondaryText(label->palette()));
    label->setPalette(palette);
}

QColor color(StatusTone tone)
{
    switch (tone) {
    case StatusTone::green: return QorvelPalette::green();
    case StatusTone::orange: return QorvelPalette::orange();
    case StatusTone::red: return QorvelPalette::red();
    }
    return QorvelPalette::orange();
}

void setTone(QLabel *label, std::optional<StatusTone> tone)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     tone ? QorvelPalette::readableOn(color(*tone), palette.color(QPalette::Window))
                          : QorvelPalette::primaryText(label->parentWidget() ? label->parentWidget()->palette()
                                                                             : label->palette()));
    label->setPalette(palette);
}

QCheckBox *preferenceSwitch(QWidget *parent, UserDefaults &defaults, const QString &key, bool fallback,
                            const QString &title)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(key + QStringLiteral("Switch"));
    box->setChecked(defaults.boolValue(key).value_or(fallback));
    QObject::connect(box, &QCheckBox::toggled, &defaults, [&defaults, key](bool on) {
        if (defaults.boolValue(key) != on)
            defaults.setBool(key, on);
    });
    QObject::connect(&defaults, &UserDefaults::changed, box, [box, &defaults, key, fallback](const QString &changed) {
        if (changed == key) {
            const QSignalBlocker blocker(box);
            box->setChecked(defaults.boolValue(key).value_or(fallback));
        }
    });
    return box;
}

QComboBox *preferencePicker(QWidget *parent, const QString &objectName, const QList<QPair<QString, QString>> &entries,
                            UserDefaults &defaults, const QString &key)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(objectName);
    for (const auto &[title, value] : entries)
        picker->addItem(title, value);
    QObject::connect(picker, &QComboBox::activated, &defaults,
                     [picker, &defaults, key](int index) { defaults.setString(key, picker->itemData(index).toString()); });
    return picker;
}

void selectRawValue(QComboBox *picker, const QString &value)
{
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(picker->findData(value));
}

QString disclosureArrow(bool expanded)
{
    return expanded ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8");
}

namespace {

class ClickFilter : public QObject {
public:
    ClickFilter(QWidget *target, std::function<void()> action) : QObject(target), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

void onClick(QWidget *target, std::function<void()> action)
{
    target->setCursor(Qt::PointingHandCursor);
    target->installEventFilter(new ClickFilter(target, std::move(action)));
}

QWidget *section(QWidget *parent, const QString &objectName, const QString &header, QWidget *body)
{
    auto *container = new QWidget(parent);
    container->setObjectName(objectName);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        auto *title = label(container, objectName + QStringLiteral("Header"), TextStyle::subheadline, header);
        layout->addWidget(title);
    }
    auto *frame = new QFrame(container);
    frame->setObjectName(objectName + QStringLiteral("Body"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 10, 12, 10);
    body->setParent(frame);
    frameLayout->addWidget(body);
    layout->addWidget(frame);
    return container;
}

} // namespace SettingsWidgets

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

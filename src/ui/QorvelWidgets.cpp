#include "ui/QorvelWidgets.h"

#include "core/Preferences.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelTypeScale.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QFrame>
#include <QVBoxLayout>

namespace qorvel {

namespace QorvelWidgets {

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

void setTone(QLabel *label, std::optional<StatusTone> tone)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     tone ? QorvelPalette::readableOn(QorvelPalette::color(*tone), palette.color(QPalette::Window))
                          : QorvelPalette::primaryText(label->parentWidget() ? label->parentWidget()->palette()
                                                                             : label->palette()));
    label->setPalette(palette);
}

QCheckBox *preferenceSwitch(QWidget *parent, UserDefaults &defaults, const BoolPreference &preference,
                            const QString &title)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(preference.key + QStringLiteral("Switch"));
    box->setChecked(preference.read(defaults));
    QObject::connect(box, &QCheckBox::toggled, &defaults, [&defaults, preference](bool on) {
        if (preference.stored(defaults) != on)
            preference.write(defaults, on);
    });
    QObject::connect(&defaults, &UserDefaults::changed, box, [box, &defaults, preference](const QString &changed) {
        if (changed == preference.key) {
            const QSignalBlocker blocker(box);
            box->setChecked(preference.read(defaults));
        }
    });
    return box;
}

QComboBox *preferencePicker(QWidget *parent, const QString &objectName, const QList<QPair<QString, QString>> &entries,
                            UserDefaults &defaults, const StringPreference &preference)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(objectName);
    for (const auto &[title, value] : entries)
        picker->addItem(title, value);
    QObject::connect(picker, &QComboBox::activated, &defaults, [picker, &defaults, preference](int index) {
        preference.write(defaults, picker->itemData(index).toString());
    });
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

} // namespace QorvelWidgets

} // namespace qorvel

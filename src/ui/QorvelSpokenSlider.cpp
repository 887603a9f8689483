#include "ui/QorvelSpokenSlider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace qorvel {

namespace {

class SpokenSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpokenSliderAccessible(QorvelSpokenSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    QorvelSpokenSlider *slider() const { return static_cast<QorvelSpokenSlider *>(object()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text text) const override
    {
        if (text == QAccessible::Value)
            return slider()->spokenValue();
        return QAccessibleWidget::text(text);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }
};

QAccessibleInterface *spokenSliderFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("qorvel::QorvelSpokenSlider") && object && object->isWidgetType())
        return new SpokenSliderAccessible(static_cast<QorvelSpokenSlider *>(object));
    return nullptr;
}

} // namespace

QorvelSpokenSlider::QorvelSpokenSlider(Qt::Orientation orientation, std::function<QString(int)> spokenValue,
                                       QWidget *parent)
    : QSlider(orientation, parent), m_spokenValue(std::move(spokenValue))
{
    static const bool installed = [] {
        QAccessible::installFactory(spokenSliderFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace qorvel

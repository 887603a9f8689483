#include "correction/trigger/views/OneKeyCorrectionOption.h"

#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "model/CorrectionWritingMode.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

namespace {

// One explanatory row: the gesture, then the mode it corrects with; read as one element.
QLabel *gestureRow(QWidget *parent, QVBoxLayout *layout, const QString &name, const QString &title)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *gesture = label(row, name + QStringLiteral("Title"), TextStyle::body, title);
    setSecondary(gesture);
    rowLayout->addWidget(gesture, 1);
    auto *mode = label(row, name + QStringLiteral("Mode"), TextStyle::body);
    mode->setFont(QorvelTypeScale::font(QorvelTypeScale::body, QFont::Medium));
    rowLayout->addWidget(mode);
    layout->addWidget(row);
    return mode;
}

} // namespace

OneKeyCorrectionOption::OneKeyCorrectionOption(UserDefaults &defaults, bool centered, QWidget *parent)
    : QWidget(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("oneKeyCorrectionOption"));
    const Qt::Alignment alignment = centered ? Qt::AlignHCenter : Qt::AlignLeft;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_toggle = preferenceSwitch(this, defaults, Preferences::experimentalHoldAndDoubleTap,
                                QStringLiteral("Two modes, one key (optional)"));
    m_toggle->setObjectName(QStringLiteral("oneKeyToggle"));
    m_toggle->setFont(QorvelTypeScale::font(QorvelTypeScale::detail, QFont::DemiBold));
    m_toggle->setToolTip(QStringLiteral("Optional. Use a hold and a double-tap instead of your normal activation."));
    layout->addWidget(m_toggle, 0, alignment);

    auto *explanation = label(this, QStringLiteral("oneKeyExplanation"), TextStyle::caption,
                              QStringLiteral("Hold uses your main shortcut mode. Double-tap uses the other mode. "
                                             "Change your main mode above to swap them."));
    explanation->setAlignment(alignment);
    setSecondary(explanation);
    layout->addWidget(explanation);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("oneKeyDetails"));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    m_holdMode = gestureRow(m_details, details, QStringLiteral("holdGesture"), QStringLiteral("Hold \u00B7 Main mode"));
    m_doubleTapMode = gestureRow(m_details, details, QStringLiteral("doubleTapGesture"),
                                 QStringLiteral("Double-tap \u00B7 Other mode"));
    if (centered)
        m_details->setMaximumWidth(340);
    auto *singleTap = label(m_details, QStringLiteral("oneKeySingleTapCaption"), TextStyle::caption,
                            QStringLiteral("A single tap does nothing. Hold briefly to start; you can then release the key."));
    singleTap->setAlignment(alignment);
    setSecondary(singleTap);
    details->addWidget(singleTap);
    m_paused = label(m_details, QStringLiteral("oneKeyPausedCaption"), TextStyle::caption,
                     QStringLiteral("Your second shortcut is paused. Turn this option off to use it again."));
    m_paused->setAlignment(alignment);
    setSecondary(m_paused);
    details->addWidget(m_paused);
    layout->addWidget(m_details, 0, centered ? Qt::AlignHCenter : Qt::Alignment());

    connect(&defaults, &UserDefaults::changed, this, [this] { refresh(); });
    refresh();
}

void OneKeyCorrectionOption::refresh()
{
    const bool enabled = CorrectionShortcutPreferences::usesHoldAndDoubleTap(m_defaults);
    const auto mode = CorrectionShortcutPreferences::mainWritingMode(m_defaults);
    m_details->setVisible(enabled);
    m_holdMode->setText(mode.title());
    m_doubleTapMode->setText(mode.opposite().title());
    const QString alternate = Preferences::alternateCorrectionTriggerPreference.read(m_defaults);
    m_paused->setVisible(!alternate.isEmpty());
}

} // namespace qorvel

#include "correction/trigger/views/CorrectionModePicker.h"

#include "core/Preferences.h"
#include "model/CorrectionWritingMode.h"
#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelWidgets.h"
#include "ui/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

CorrectionModePicker::CorrectionModePicker(UserDefaults &defaults, bool compact, bool centered, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_compact(compact)
{
    setObjectName(QStringLiteral("correctionModePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(centered ? 10 : 6);
    const Qt::Alignment alignment = centered ? Qt::AlignHCenter : Qt::AlignLeft;

    QList<QPair<QString, QString>> modes;
    for (const auto mode : CorrectionWritingMode::allCases())
        modes.append({mode.title(), mode.rawValue()});
    m_picker = new SegmentedPicker(modes, this);
    m_picker->setObjectName(QStringLiteral("correctionModeSegments"));
    m_picker->setAccessibleName(QStringLiteral("Main shortcut mode"));
    for (auto *segment : m_picker->segments())
        qorvelKeyboardFocusRing(segment, 7);
    if (centered) {
        layout->addWidget(label(this, QStringLiteral("correctionModeHeading"), TextStyle::subheadline,
                                QStringLiteral("Main shortcut mode")),
                          0, alignment);
        m_picker->setMaximumWidth(340);
        layout->addWidget(m_picker, 0, alignment);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(label(this, QStringLiteral("correctionModeLabel"), TextStyle::body,
                             QStringLiteral("Main shortcut mode")));
        row->addStretch();
        row->addWidget(m_picker);
        layout->addLayout(row);
    }
    m_caption = label(this, QStringLiteral("correctionModeCaption"), TextStyle::caption);
    setSecondary(m_caption);
    m_caption->setAlignment(alignment);
    layout->addWidget(m_caption);
    m_warning = label(this, QStringLiteral("correctionModeWarning"), TextStyle::caption,
                      QStringLiteral("Contextual may substantially rephrase your text and alter its meaning."));
    setSecondary(m_warning);
    m_warning->setAlignment(alignment);
    layout->addWidget(m_warning);

    connect(m_picker, &SegmentedPicker::chosen, this,
            [this](const QString &value) { Preferences::correctionWritingMode.write(m_defaults, value); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::correctionWritingMode.key)
            refresh();
    });
    refresh();
}

void CorrectionModePicker::refresh()
{
    const QString raw = Preferences::correctionWritingMode.read(m_defaults);
    m_picker->setValue(raw);
    const bool contextual = raw == QStringLiteral("contextual");
    m_caption->setText(contextual ? QStringLiteral("Fixes every error and improves phrasing using context.")
                                  : QStringLiteral("Fixes objective mistakes without rephrasing."));
    m_warning->setVisible(!m_compact && contextual);
}

} // namespace qorvel

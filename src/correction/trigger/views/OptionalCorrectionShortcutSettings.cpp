#include "correction/trigger/views/OptionalCorrectionShortcutSettings.h"

#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "correction/trigger/views/CorrectionShortcutControl.h"
#include "ui/QorvelWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

OptionalCorrectionShortcutSettings::OptionalCorrectionShortcutSettings(const CorrectionShortcutEnvironment &environment,
                                                                       QWidget *parent)
    : QWidget(parent), m_defaults(*environment.defaults)
{
    setObjectName(QStringLiteral("optionalShortcutSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("secondShortcutHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    m_disclosure = new QPushButton(m_header);
    m_disclosure->setObjectName(QStringLiteral("secondShortcutDisclosure"));
    m_disclosure->setFlat(true);
    m_disclosure->setAccessibleName(QStringLiteral("Second shortcut"));
    row->addWidget(m_disclosure);
    row->addWidget(label(m_header, QStringLiteral("secondShortcutLabel"), TextStyle::body,
                         QStringLiteral("Second shortcut")));
    row->addStretch();
    m_summary = label(m_header, QStringLiteral("secondShortcutSummary"), TextStyle::caption);
    m_summary->setWordWrap(false);
    setSecondary(m_summary);
    row->addWidget(m_summary);
    layout->addWidget(m_header);
    m_control = new CorrectionShortcutControl(CorrectionShortcutAction::alternate, environment, this);
    m_control->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_control);

    // The whole label row toggles the section.
    onClick(m_header, [this] { setExpanded(!m_isExpanded); });
    connect(m_disclosure, &QPushButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    connect(&m_defaults, &UserDefaults::changed, this, [this] { refresh(); });
    setExpanded(false);
}

void OptionalCorrectionShortcutSettings::setExpanded(bool expanded)
{
    m_isExpanded = expanded;
    m_control->setVisible(expanded);
    m_disclosure->setText(disclosureArrow(expanded));
    refresh();
}

void OptionalCorrectionShortcutSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setExpanded(false);
}

void OptionalCorrectionShortcutSettings::refresh()
{
    const auto alternate = CorrectionShortcutPreferences::alternate(m_defaults);
    const CorrectionWritingMode mode = CorrectionShortcutPreferences::mainWritingMode(m_defaults).opposite();
    m_summary->setText(alternate ? mode.title() + QStringLiteral(" \u00B7 ") + alternate->title
                                 : QStringLiteral("Optional"));
}

} // namespace qorvel

#include "onboarding/steps/DemoStatusRow.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "ui/QorvelSymbol.h"

#include <QHBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

DemoStatusRow::DemoStatusRow(OnboardingShortcutDemoController *demo, QString idleSymbol, QWidget *parent)
    : QWidget(parent), m_demo(demo), m_idleSymbol(std::move(idleSymbol))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    m_icon = symbol(this, m_idleSymbol, 14, blue());
    m_text = label(this, QStringLiteral("demoStatus"), {}, 13, QFont::DemiBold, 0.74);
    m_text->setWordWrap(false);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("demoResetButton"));
    m_reset->setFlat(true);
    m_reset->setFocusPolicy(Qt::NoFocus);
    styleStandard(m_reset);
    connect(m_reset, &QPushButton::clicked, demo, &OnboardingShortcutDemoController::resetDemo);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addWidget(m_reset);
    row->addStretch();
}

void DemoStatusRow::refresh()
{
    const bool succeeded = m_demo->hasSucceeded();
    m_icon->setText(QorvelSymbols::symbolGlyph(succeeded ? QStringLiteral("checkmark.circle.fill") : m_idleSymbol));
    setColor(m_icon, succeeded ? green() : blue());
    m_text->setText(m_demo->statusMessage());
    m_reset->setVisible(succeeded);
}

} // namespace qorvel

#include "settings/CreditPurchasePresentation.h"

namespace qorvel {

CreditPurchasePresentation &CreditPurchasePresentation::shared()
{
    static CreditPurchasePresentation instance;
    return instance;
}

void CreditPurchasePresentation::setSelectedSettingsTab(QorvelSettingsTab tab)
{
    if (m_selectedSettingsTab == tab)
        return;
    m_selectedSettingsTab = tab;
    Q_EMIT selectedSettingsTabChanged();
}

void CreditPurchasePresentation::show()
{
    setSelectedSettingsTab(QorvelSettingsTab::general);
    setExpanded(true);
}

void CreditPurchasePresentation::hide()
{
    setExpanded(false);
}

void CreditPurchasePresentation::setExpanded(bool expanded)
{
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    Q_EMIT isExpandedChanged(expanded);
}

} // namespace qorvel

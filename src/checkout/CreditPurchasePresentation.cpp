#include "checkout/CreditPurchasePresentation.h"

namespace qorvel {

CreditPurchasePresentation::CreditPurchasePresentation(bool isExpanded, QorvelSettingsTab selectedSettingsTab,
                                                       QorvelCreditPack selectedPack, QObject *parent)
    : QObject(parent), m_isExpanded(isExpanded), m_selectedSettingsTab(selectedSettingsTab), m_selectedPack(selectedPack)
{
}

void CreditPurchasePresentation::setSelectedSettingsTab(QorvelSettingsTab tab)
{
    if (m_selectedSettingsTab == tab)
        return;
    m_selectedSettingsTab = tab;
    Q_EMIT selectedSettingsTabChanged();
}

void CreditPurchasePresentation::setSelectedPack(QorvelCreditPack pack)
{
    if (m_selectedPack == pack)
        return;
    m_selectedPack = pack;
    Q_EMIT selectedPackChanged();
}

void CreditPurchasePresentation::show()
{
    setSelectedSettingsTab(QorvelSettingsTab::general);
    setExpanded(true);
    Q_EMIT shown();
}

void CreditPurchasePresentation::hide() { setExpanded(false); }

void CreditPurchasePresentation::toggle() { setExpanded(!m_isExpanded); }

void CreditPurchasePresentation::setExpanded(bool expanded)
{
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    Q_EMIT isExpandedChanged(expanded);
}

} // namespace qorvel

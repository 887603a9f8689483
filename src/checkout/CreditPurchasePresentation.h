#pragma once

#include "checkout/PaymentModels.h"
#include "checkout/QorvelSettingsTab.h"

#include <QObject>

namespace qorvel {

// Whether the credit packs are open, which settings tab is shown and which pack is chosen; shared by
// the tray popover's actions, the settings window and the purchase card. Memory only.
class CreditPurchasePresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)

public:
    explicit CreditPurchasePresentation(bool isExpanded = false,
                                        QorvelSettingsTab selectedSettingsTab = QorvelSettingsTab::general,
                                        QorvelCreditPack selectedPack = QorvelCreditPack::extra,
                                        QObject *parent = nullptr);
    static CreditPurchasePresentation &shared();

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    QorvelSettingsTab selectedSettingsTab() const { return m_selectedSettingsTab; }
    void setSelectedSettingsTab(QorvelSettingsTab tab);
    QorvelCreditPack selectedPack() const { return m_selectedPack; }
    void setSelectedPack(QorvelCreditPack pack);

    // Selects the General tab, expands the packs, then asks whoever shows them to bring them into view
    // (`shown`), also when they were expanded already.
    void show();
    // Collapses the packs; the tab and the pack stay.
    void hide();
    void toggle();

Q_SIGNALS:
    void isExpandedChanged(bool isExpanded);
    void selectedSettingsTabChanged();
    void selectedPackChanged();
    void shown();

private:
    bool m_isExpanded;
    QorvelSettingsTab m_selectedSettingsTab;
    QorvelCreditPack m_selectedPack;
};

} // namespace qorvel

#pragma once

#include "settings/QorvelSettingsTab.h"

#include <QObject>

namespace qorvel {

// Whether the credit packs are open, and which settings tab is shown; shared by the tray popover's
// actions and the settings window.
class CreditPurchasePresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY isExpandedChanged)
public:
    using QObject::QObject;
    static CreditPurchasePresentation &shared();

    bool isExpanded() const { return m_isExpanded; }
    QorvelSettingsTab selectedSettingsTab() const { return m_selectedSettingsTab; }
    void setSelectedSettingsTab(QorvelSettingsTab tab);

    // Selects the General tab, then expands the packs.
    void show();
    // Collapses the packs; the tab stays.
    void hide();

Q_SIGNALS:
    void isExpandedChanged(bool isExpanded);
    void selectedSettingsTabChanged();

private:
    void setExpanded(bool expanded);

    bool m_isExpanded = false;
    QorvelSettingsTab m_selectedSettingsTab = QorvelSettingsTab::general;
};

} // namespace qorvel

#pragma once

#include "settings/SettingsEnvironment.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qorvel {

class QorvelUpdater;
struct UpdateCheckResult;

// The About tab: who the application is, the update commands, the export of the diagnostics log,
// the support address with a copy button, and "Show experimental features".
class SettingsAboutView : public QWidget {
    Q_OBJECT
public:
    SettingsAboutView(QorvelUpdater &updater, const SettingsEnvironment &environment, QWidget *parent = nullptr);

    std::optional<QString> diagnosticsExportMessage() const { return m_exportMessage; }

private:
    void refresh();
    void exportDiagnostics();
    void showCheckResult(const UpdateCheckResult &result);

    QorvelUpdater &m_updater;
    SettingsEnvironment m_environment;
    std::optional<QString> m_exportMessage;
    QWidget *m_updateControls;
    QLabel *m_testBuildNote;
    QLabel *m_notConfigured;
    QPushButton *m_check;
    QCheckBox *m_automaticChecks;
    QLabel *m_checkResult;
    QWidget *m_availableActions;
    QLabel *m_exportLabel;
    QLabel *m_experimentalNote;
};

} // namespace qorvel

#include "settings/SettingsAboutView.h"

#include "core/Logging.h"
#include "core/Preferences.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelUpdater.h"
#include "settings/SettingsPresentation.h"
#include "ui/QorvelLogo.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QCheckBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

SettingsAboutView::SettingsAboutView(QorvelUpdater &updater, const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_updater(updater), m_environment(environment)
{
    setObjectName(QStringLiteral("settingsAboutView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto *logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setPixmap(QorvelLogo::pixmap(72, devicePixelRatioF()));
    logo->setFixedSize(72, 72);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    auto *name = label(content, QStringLiteral("aboutDisplayName"), TextStyle::title, QorvelAppEnvironment::displayName());
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    auto *version = label(content, QStringLiteral("aboutVersion"), TextStyle::body, QorvelAppEnvironment::versionText());
    version->setAlignment(Qt::AlignHCenter);
    setSecondary(version);
    layout->addWidget(version);
    auto *tagline = label(content, QStringLiteral("aboutTagline"), TextStyle::caption,
                          QStringLiteral("One-Key Instant Correction for Linux"));
    tagline->setAlignment(Qt::AlignHCenter);
    setSecondary(tagline);
    layout->addWidget(tagline);

    // Updates.
    m_testBuildNote = label(content, QStringLiteral("updatesDisabledNote"), TextStyle::caption,
                            QStringLiteral("Updates are disabled in this test build."));
    m_testBuildNote->setAlignment(Qt::AlignHCenter);
    setSecondary(m_testBuildNote);
    layout->addWidget(m_testBuildNote);
    m_updateControls = new QWidget(content);
    m_updateControls->setObjectName(QStringLiteral("updateControls"));
    auto *updates = new QVBoxLayout(m_updateControls);
    updates->setContentsMargins(0, 0, 0, 0);
    m_check = new QPushButton(QStringLiteral("Check for Updates..."), m_updateControls);
    m_check->setObjectName(QStringLiteral("checkForUpdatesButton"));
    updates->addWidget(m_check, 0, Qt::AlignHCenter);
    m_checkResult = label(m_updateControls, QStringLiteral("updateCheckResult"), TextStyle::caption);
    m_checkResult->setAlignment(Qt::AlignHCenter);
    setSecondary(m_checkResult);
    m_checkResult->hide();
    updates->addWidget(m_checkResult);
    m_availableActions = new QWidget(m_updateControls);
    auto *available = new QHBoxLayout(m_availableActions);
    available->setContentsMargins(0, 0, 0, 0);
    auto *open = new QPushButton(QStringLiteral("Open Update Page"), m_availableActions);
    open->setObjectName(QStringLiteral("openUpdatePageButton"));
    auto *skip = new QPushButton(QStringLiteral("Skip This Version"), m_availableActions);
    skip->setObjectName(QStringLiteral("skipVersionButton"));
    available->addStretch();
    available->addWidget(skip);
    available->addWidget(open);
    available->addStretch();
    updates->addWidget(m_availableActions);
    m_automaticChecks = new QCheckBox(QStringLiteral("Automatically check for updates"), m_updateControls);
    m_automaticChecks->setObjectName(QStringLiteral("automaticChecksCheckbox"));
    m_automaticChecks->setToolTip(
        QStringLiteral("Check for new versions in the background. This does not enable automatic installation."));
    updates->addWidget(m_automaticChecks, 0, Qt::AlignHCenter);
    // No "Automatically download and install updates": updating here only checks and opens the
    // release page, so that switch could promise nothing.
    layout->addWidget(m_updateControls);
    m_notConfigured = label(content, QStringLiteral("updatesNotConfigured"), TextStyle::caption,
                            QStringLiteral("Updates are not configured yet."));
    m_notConfigured->setAlignment(Qt::AlignHCenter);
    setSecondary(m_notConfigured);
    layout->addWidget(m_notConfigured);

    // Diagnostics.
    auto *diagnostics = label(content, QStringLiteral("diagnosticsHeadline"), TextStyle::headline,
                              QStringLiteral("Diagnostics"));
    diagnostics->setAlignment(Qt::AlignHCenter);
    layout->addWidget(diagnostics);
    auto *exportButton = new QPushButton(QStringLiteral("Export Logs..."), content);
    exportButton->setObjectName(QStringLiteral("exportLogsButton"));
    layout->addWidget(exportButton, 0, Qt::AlignHCenter);
    m_exportLabel = label(content, QStringLiteral("diagnosticsExportMessage"), TextStyle::caption);
    m_exportLabel->setAlignment(Qt::AlignHCenter);
    setSecondary(m_exportLabel);
    m_exportLabel->hide();
    layout->addWidget(m_exportLabel);

    // Support.
    auto *support = new QHBoxLayout;
    support->setSpacing(6);
    support->addStretch();
    auto *address = label(content, QStringLiteral("supportEmail"), TextStyle::body, m_environment.supportEmail);
    address->setWordWrap(false);
    address->setAccessibleName(QStringLiteral("Qorvel support email: ")
                               + SettingsPresentation::spokenEmailAddress(m_environment.supportEmail));
    support->addWidget(address);
    // The desktop's copy icon; its word where the icon theme has none.
    const QIcon copyIcon = QIcon::fromTheme(QStringLiteral("edit-copy"));
    auto *copy = new QPushButton(copyIcon.isNull() ? QStringLiteral("Copy") : QString(), content);
    copy->setIcon(copyIcon);
    copy->setObjectName(QStringLiteral("copySupportEmailButton"));
    copy->setFlat(true);
    copy->setToolTip(QStringLiteral("Copy email address"));
    copy->setAccessibleName(QStringLiteral("Copy support email address"));
    support->addWidget(copy);
    support->addStretch();
    layout->addLayout(support);

    // Experimental.
    auto *experimental = preferenceSwitch(content, *m_environment.defaults, Preferences::showExperimentalFeatures,
                                          QStringLiteral("Show experimental features"));
    experimental->setFont(QorvelTypeScale::font(QorvelTypeScale::caption));
    layout->addWidget(experimental, 0, Qt::AlignHCenter);
    m_experimentalNote = label(content, QStringLiteral("experimentalNote"), TextStyle::caption,
                               QStringLiteral("No experimental features available right now."));
    m_experimentalNote->setAlignment(Qt::AlignHCenter);
    setSecondary(m_experimentalNote);
    layout->addWidget(m_experimentalNote);
    layout->addStretch();

    // The updater records the request, once for every caller.
    connect(m_check, &QPushButton::clicked, &m_updater, &QorvelUpdater::checkForUpdates);
    // Checking: the last result gives way at once, so it cannot pass for the new one.
    connect(&m_updater, &QorvelUpdater::updateCheckStarted, this, [this] {
        m_checkResult->setText(QStringLiteral("Checking for updates\u2026"));
        m_checkResult->show();
    });
    connect(&m_updater, &QorvelUpdater::updateCheckFinished, this, &SettingsAboutView::showCheckResult);
    connect(open, &QPushButton::clicked, this, [this] { m_updater.openAvailableUpdatePage(); });
    connect(skip, &QPushButton::clicked, this, [this] {
        m_updater.skipAvailableVersion();
        m_checkResult->hide();
    });
    connect(m_automaticChecks, &QCheckBox::toggled, &m_updater, &QorvelUpdater::setAutomaticallyChecksForUpdates);
    for (auto signal :
         {&QorvelUpdater::canCheckForUpdatesChanged, &QorvelUpdater::automaticallyChecksForUpdatesChanged})
        connect(&m_updater, signal, this, &SettingsAboutView::refresh);
    connect(&m_updater, &QorvelUpdater::availableVersionChanged, this, &SettingsAboutView::refresh);
    connect(exportButton, &QPushButton::clicked, this, &SettingsAboutView::exportDiagnostics);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (!m_environment.copyToClipboard || !m_environment.copyToClipboard(m_environment.supportEmail))
            qCCritical(logCategory("Settings")) << "Unable to copy the support email to the clipboard";
    });
    connect(m_environment.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::showExperimentalFeatures.key)
            refresh();
    });
    refresh();
}

void SettingsAboutView::refresh()
{
    const bool testBuild = m_environment.configuration().isTestBuild();
    m_testBuildNote->setVisible(testBuild);
    m_updateControls->setVisible(!testBuild);
    m_notConfigured->setVisible(!testBuild && !m_updater.isConfigured());
    m_check->setEnabled(m_updater.canCheckForUpdates());
    {
        const QSignalBlocker checks(m_automaticChecks);
        m_automaticChecks->setChecked(m_updater.automaticallyChecksForUpdates());
    }
    m_automaticChecks->setEnabled(m_updater.isConfigured());
    m_availableActions->setVisible(!m_updater.availableVersion().isEmpty());
    m_exportLabel->setVisible(m_exportMessage.has_value());
    m_exportLabel->setText(m_exportMessage.value_or(QString()));
    m_experimentalNote->setVisible(Preferences::showExperimentalFeatures.read(*m_environment.defaults));
}

void SettingsAboutView::showCheckResult(const UpdateCheckResult &result)
{
    m_checkResult->setText(result.message);
    m_checkResult->show();
    refresh();
}

void SettingsAboutView::exportDiagnostics()
{
    if (m_environment.record)
        m_environment.record(QorvelDiagnosticEvent::diagnosticsExportRequested);
    const auto path = m_environment.chooseExportPath(m_environment.suggestedExportFilename());
    // Dismissed: the previous message stays.
    if (!path || path->isEmpty())
        return;
    const auto failure = m_environment.exportDiagnostics(*path);
    if (m_environment.record)
        m_environment.record(failure ? QorvelDiagnosticEvent::diagnosticsExportFailed
                                     : QorvelDiagnosticEvent::diagnosticsExportCompleted);
    m_exportMessage = failure ? UserFacingErrorCatalog::diagnostics(*failure)
                              : QStringLiteral("Logs exported successfully.");
    refresh();
}

} // namespace qorvel

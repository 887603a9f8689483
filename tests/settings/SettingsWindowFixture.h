#pragma once

// What the settings window's suites include: the window, its sections and the services behind them.
#include "SettingsTestSupport.h"

#include "Artefacts.h"
#include "FakeReachability.h"
#include "FakeUpdateFeed.h"
#include "FakeUrlOpener.h"

#include "FakeSecretStore.h"
#include "server/LocalQorvelService.h"
#include "accounts/AccountsTestSupport.h"

#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "foundation/QtHttpTransport.h"

#include "cloud/ConnectivityService.h"
#include "core/Preferences.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "platform/Aead.h"
#include "platform/SecureRandom.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelUpdater.h"
#include "checkout/CreditPurchasePresentation.h"
#include "settings/CorrectionLanguageSettings.h"
#include "settings/MenuBarView.h"
#include "checkout/QorvelPaymentService.h"
#include "settings/SettingsAccountSection.h"
#include "settings/SettingsView.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include "settings/CorrectionHistoryView.h"
#include <QScrollBar>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::server::LocalQorvelService;

#include "settings/SettingsPresentation.h"

#include <QTest>

using namespace qorvel;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(qorvel::StatusTone)
Q_DECLARE_METATYPE(qorvel::MenuBarState)

class SettingsPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void popoverStatus_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<double>>("credits");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("text");
        QTest::addColumn<StatusTone>("tone");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("balance");

        const auto none = std::optional<double>();
        QTest::newRow("signed out") << false << std::optional(5.0) << true << true << true << "Account"
                                    << StatusTone::orange << false << false << "Sign in";
        QTest::newRow("exactly 0.1 is low") << true << std::optional(0.1) << false << true << true << "Low credit"
                                            << StatusTone::orange << true << true << "0.10";
        QTest::newRow("0.11 is not") << true << std::optional(0.11) << false << true << true << "Ready"
                                     << StatusTone::green << false << true << "0.11";
        QTest::newRow("negative keeps its sign, low") << true << std::optional(-0.5) << false << true << true
                                                      << "Low credit" << StatusTone::orange << true << true << "-0.50";
        QTest::newRow("low wins over error") << true << std::optional(0.0) << true << true << true << "Low credit"
                                             << StatusTone::orange << true << true << "0.00";
        QTest::newRow("account not loaded") << true << none << false << true << true << "Ready" << StatusTone::green
                                            << false << true << "...";
        QTest::newRow("error, ready: red") << true << std::optional(7.5) << true << true << true << "Error"
                                           << StatusTone::red << false << true << "7.50";
        QTest::newRow("error offline: orange") << true << std::optional(7.5) << true << false << true << "Error"
                                               << StatusTone::orange << false << false << "7.50";
        QTest::newRow("error, not configured: orange") << true << std::optional(7.5) << true << true << false << "Error"
                                                       << StatusTone::orange << false << false << "7.50";
        QTest::newRow("offline") << true << std::optional(7.5) << false << false << true << "Offline"
                                 << StatusTone::orange << false << false << "7.50";
        QTest::newRow("not configured") << true << std::optional(7.5) << false << true << false << "Connecting"
                                        << StatusTone::orange << false << false << "7.50";
        QTest::newRow("two decimals, no grouping") << true << std::optional(12345.678) << false << true << true
                                                   << "Ready" << StatusTone::green << false << true << "12345.68";
    }

    void popoverStatus()
    {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<double>, credits);
        QFETCH(bool, error);
        QFETCH(bool, online);
        QFETCH(bool, configured);
        const MenuBarState state{signedIn, credits, error, online, configured};
        QTEST(MenuBarPresentation::statusText(state), "text");
        QTEST(MenuBarPresentation::statusColor(state), "tone");
        QTEST(MenuBarPresentation::isLowOnCredit(state), "low");
        QTEST(MenuBarPresentation::engineReady(state), "ready");
        QTEST(MenuBarPresentation::balanceText(state), "balance");
    }

    // Without the input permission the key corrects nothing: the pill says so before anything else,
    // in orange, while the badge, the balance and the credit warning still tell the cloud's state.
    void popoverStatusWithoutPermission_data()
    {
        QTest::addColumn<MenuBarState>("state");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("low");
        const auto missing = [](MenuBarState state) {
            state.isInputPermissionGranted = false;
            return state;
        };
        QTest::newRow("otherwise ready") << missing({true, 7.5, false, true, true}) << true << false;
        QTest::newRow("signed out") << missing({false, std::nullopt, false, true, true}) << false << false;
        QTest::newRow("low credit") << missing({true, 0.1, false, true, true}) << true << true;
        QTest::newRow("cloud error, online and ready") << missing({true, 7.5, true, true, true}) << true << false;
        QTest::newRow("offline") << missing({true, 7.5, false, false, true}) << false << false;
    }
    void popoverStatusWithoutPermission()
    {
        QFETCH(MenuBarState, state);
        QCOMPARE(MenuBarPresentation::statusText(state), QStringLiteral("Permission"));
        QCOMPARE(MenuBarPresentation::statusColor(state), StatusTone::orange);
        QTEST(MenuBarPresentation::engineReady(state), "ready");
        QTEST(MenuBarPresentation::isLowOnCredit(state), "low");
        state.isInputPermissionGranted = true;
        QVERIFY(MenuBarPresentation::statusText(state) != QStringLiteral("Permission"));
    }

    void generalTabTexts()
    {
        QCOMPARE(SettingsPresentation::balanceText(false, 3.0), QStringLiteral("Sign-in required"));
        QCOMPARE(SettingsPresentation::balanceText(true, std::nullopt), QStringLiteral("..."));
        QCOMPARE(SettingsPresentation::balanceText(true, 7.5), QStringLiteral("7.50"));
        QCOMPARE(SettingsPresentation::networkStatusText(true), QStringLiteral("Connection available"));
        QCOMPARE(SettingsPresentation::networkStatusText(false), QStringLiteral("Connection unavailable"));
        QCOMPARE(SettingsPresentation::previewDurationAccessibilityValue(2.5), QStringLiteral("3 seconds"));
        QCOMPARE(SettingsPresentation::previewDurationAccessibilityValue(3.0), QStringLiteral("3 seconds"));
        QCOMPARE(SettingsPresentation::spokenEmailAddress(QStringLiteral("support@qorvel.app")),
                 QStringLiteral("support at qorvel dot app"));
    }

    void accountFormEnabling_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("google");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<bool>("emailActions");
        QTest::newRow("empty fields") << false << "" << "" << true << false << false;
        QTest::newRow("email only") << false << "a@b.c" << "" << true << false << true;
        QTest::newRow("spaces count as filled") << false << "   " << " " << true << true << true;
        QTest::newRow("both filled") << false << "a@b.c" << "secret12" << true << true << true;
        QTest::newRow("busy") << true << "a@b.c" << "secret12" << false << false << false;
    }

    void accountFormEnabling()
    {
        QFETCH(bool, loading);
        QFETCH(QString, email);
        QFETCH(QString, password);
        const auto enabling = SettingsPresentation::accountFormEnabling(loading, email, password);
        QTEST(enabling.google, "google");
        QTEST(enabling.createAccount, "credentials");
        QTEST(enabling.signIn, "credentials");
        QTEST(enabling.emailActions, "emailActions");
    }

    void deletionEnabling_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("cancellable");
        QTest::addColumn<bool>("google");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("remove");
        QTest::newRow("password session, empty field") << false << false << false << "" << true << false;
        QTest::newRow("a password of one space") << false << false << false << " " << true << true;
        QTest::newRow("google session needs no field") << false << false << true << "" << true << true;
        QTest::newRow("password deletion in flight") << true << false << false << "x" << false << false;
        QTest::newRow("google browser step") << true << true << true << "" << true << false;
    }

    void deletionEnabling()
    {
        QFETCH(bool, loading);
        QFETCH(bool, cancellable);
        QFETCH(bool, google);
        QFETCH(QString, password);
        const auto enabling = SettingsPresentation::deletionEnabling(loading, cancellable, google, password);
        QTEST(enabling.cancel, "cancel");
        QTEST(enabling.deletePermanently, "remove");
    }

    void languageLine_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("forced");
        QTest::newRow("absent") << std::optional<QString>() << "Smart detection" << false;
        QTest::newRow("auto") << std::optional(QStringLiteral("auto")) << "Smart detection" << false;
        QTest::newRow("russian") << std::optional(QStringLiteral("ru")) << "Russian (forced)" << true;
        QTest::newRow("unknown code") << std::optional(QStringLiteral("de")) << "Smart detection" << false;
    }

    void languageLine()
    {
        QFETCH(std::optional<QString>, stored);
        const auto line = SettingsPresentation::languageLine(stored);
        QTEST(line.text, "text");
        QTEST(line.isForced, "forced");
    }
};

QTEST_APPLESS_MAIN(SettingsPresentationTest)
#include "tst_settings_presentation.moc"

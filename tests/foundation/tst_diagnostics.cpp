// Diagnostic events and their details: raw values, levels, and the bounds details are cleaned to.
#include "DiagnosticsTestSupport.h"

using namespace qorvel::test;

class DiagnosticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Events and details

    void eventsKeepTheirRawValuesAndLevels_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QorvelDiagnosticLevel>("level");
        using L = QorvelDiagnosticLevel;
        const std::pair<const char *, L> table[] = {
            {"app_launched", L::info}, {"input_permission_missing", L::notice}, {"monitoring_started", L::info},
            {"monitoring_stopped", L::info}, {"correction_started", L::info},
            {"correction_capture_unavailable", L::notice}, {"correction_target_changed", L::notice},
            {"correction_unchanged", L::info}, {"correction_succeeded", L::info}, {"correction_cancelled", L::info},
            {"correction_failed", L::error}, {"cloud_request_started", L::info},
            {"cloud_request_succeeded", L::info}, {"cloud_request_failed", L::error},
            {"monitoring_failed", L::error}, {"account_created", L::info}, {"session_signed_in", L::info},
            {"session_sign_in_failed", L::error}, {"session_signed_out", L::info},
            {"session_refresh_failed", L::notice}, {"session_recovery_attempted", L::info},
            {"session_request_rejected", L::notice}, {"session_refresh_rejected", L::notice},
            {"session_persistence_failed", L::notice}, {"account_deletion_succeeded", L::info},
            {"account_deletion_failed", L::error}, {"checkout_started", L::info}, {"checkout_opened", L::info},
            {"checkout_failed", L::error}, {"checkout_completed", L::info}, {"update_check_requested", L::info},
            {"diagnostics_export_requested", L::info}, {"diagnostics_export_completed", L::info},
            {"diagnostics_export_failed", L::error},
        };
        static_assert(std::size(table) == qorvelDiagnosticEventCount);
        for (const auto &[raw, level] : table)
            QTest::newRow(raw) << QString::fromLatin1(raw) << level;
    }
    void eventsKeepTheirRawValuesAndLevels()
    {
        QFETCH(QString, raw);
        QFETCH(QorvelDiagnosticLevel, level);
        const auto event = diagnosticEventFromRawValue(raw);
        QVERIFY(event.has_value());
        QCOMPARE(rawValue(*event), raw);
        QCOMPARE(qorvel::level(*event), level);
    }

    void eventsFollowTheirDeclarationOrder()
    {
        QCOMPARE(rawValue(QorvelDiagnosticEvent(0)), QStringLiteral("app_launched"));
        QCOMPARE(rawValue(QorvelDiagnosticEvent(19)), QStringLiteral("session_refresh_failed"));
        QCOMPARE(rawValue(QorvelDiagnosticEvent(33)), QStringLiteral("diagnostics_export_failed"));
    }

    void unknownRawValuesAreNoEventOrLevel()
    {
        QVERIFY(!diagnosticEventFromRawValue(QStringLiteral("Correction_started")));
        QVERIFY(!diagnosticEventFromRawValue(QStringLiteral("correction_started ")));
        QVERIFY(!diagnosticEventFromRawValue(QString()));
        QVERIFY(!diagnosticLevelFromRawValue(QStringLiteral("warning")));
        QCOMPARE(diagnosticLevelFromRawValue(QStringLiteral("notice")), QorvelDiagnosticLevel::notice);
    }

    void lengthRangeCountsUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("range");
        const QString a = QStringLiteral("a");
        const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character, four UTF-16 units
        const QString accented = QStringLiteral("e\u0301");                // one character, two units
        QTest::newRow("empty") << QString() << "under_200";
        QTest::newRow("199") << a.repeated(199) << "under_200";
        QTest::newRow("200") << a.repeated(200) << "under_1000";
        QTest::newRow("999") << a.repeated(999) << "under_1000";
        QTest::newRow("1000") << a.repeated(1000) << "under_5000";
        QTest::newRow("4999") << a.repeated(4999) << "under_5000";
        QTest::newRow("5000") << a.repeated(5000) << "over_5000";
        QTest::newRow("199 emoji with modifier") << thumb.repeated(199) << "under_200";
        QTest::newRow("200 combining sequences") << accented.repeated(200) << "under_1000";
        QTest::newRow("crlf is one character") << QStringLiteral("\r\n").repeated(199) << "under_200";
    }
    void lengthRangeCountsUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, range);
        QCOMPARE(QorvelDiagnosticDetails::lengthRange(text), range);
    }

    void millisecondsRoundToNearest()
    {
        test::VirtualTime clock(1002.0);
        QCOMPARE(QorvelDiagnosticDetails::milliseconds(1002.0 - 2.0004, clock), 2000);
        QCOMPARE(QorvelDiagnosticDetails::milliseconds(1002.0 - 2.0006, clock), 2001);
        QCOMPARE(QorvelDiagnosticDetails::milliseconds(1002.0 + 0.0006, clock), -1); // not clamped here
    }

    void logTextNamesTheReasonAsGiven()
    {
        QorvelDiagnosticDetails noReason;
        noReason.captureMS = 4;
        QorvelDiagnosticDetails empty;
        empty.reason = QString();
        QorvelDiagnosticDetails raw;
        raw.reason = QStringLiteral("Not A Label");
        const auto event = QorvelDiagnosticEvent::correctionFailed;
        QCOMPARE(QorvelDiagnostics::logText(event, std::nullopt), QStringLiteral("correction_failed"));
        QCOMPARE(QorvelDiagnostics::logText(event, noReason), QStringLiteral("correction_failed"));
        QCOMPARE(QorvelDiagnostics::logText(event, empty), QStringLiteral("correction_failed reason="));
        QCOMPARE(QorvelDiagnostics::logText(event, raw), QStringLiteral("correction_failed reason=Not A Label"));
    }

    // Cleaning

    void detailsAreCleanedToTheirBounds_data()
    {
        QTest::addColumn<QorvelDiagnosticDetails>("given");
        QTest::addColumn<QorvelDiagnosticDetails>("stored");
        const auto row = [](const char *name, auto field, auto in, auto out) {
            QorvelDiagnosticDetails given;
            QorvelDiagnosticDetails stored;
            given.*field = in;
            stored.*field = out;
            QTest::newRow(name) << given << stored;
        };
        using D = QorvelDiagnosticDetails;
        using S = std::optional<QString>;
        using I = std::optional<qint64>;
        const S none;
        const QString l48 = QString(QLatin1Char('a')).repeated(47) + QLatin1Char('_');
        row("reason label", &D::reason, S(u"secure_field"_qs), S(u"secure_field"_qs));
        row("reason upper case", &D::reason, S(u"Secure_field"_qs), none);
        row("reason space", &D::reason, S(u"secure field"_qs), none);
        row("reason digit", &D::reason, S(u"http_500"_qs), none);
        row("reason empty", &D::reason, S(QString()), none);
        row("reason 48", &D::reason, S(l48), S(l48));
        row("reason 49", &D::reason, S(l48 + u'a'), none);
        row("reason non-ascii letter", &D::reason, S(u"secure_fi\u00e9ld"_qs), none);
        row("target app", &D::targetApp, S(u"com.apple.Terminal"_qs), S(u"com.apple.Terminal"_qs));
        row("target app slash", &D::targetApp, S(u"/usr/bin/xterm"_qs), none);
        row("target app 97", &D::targetApp, S(QString(97, QLatin1Char('a'))), none);
        row("capture mode", &D::captureMode, S(u"full_field"_qs), S(u"full_field"_qs));
        row("capture mode 25", &D::captureMode, S(QString(25, QLatin1Char('a'))), none);
        row("selection info", &D::selectionInfo, S(u"selected"_qs), S(u"selected"_qs));
        row("trigger", &D::trigger, S(u"modifier_alternate"_qs), S(u"modifier_alternate"_qs));
        row("trigger 33", &D::trigger, S(QString(33, QLatin1Char('k'))), none);
        row("text length digits", &D::textLength, S(u"under_5000"_qs), S(u"under_5000"_qs));
        row("text length upper", &D::textLength, S(u"Under_200"_qs), none);
        row("text length 17", &D::textLength, S(QString(17, QLatin1Char('1'))), none);
        row("keyboard layout underscore", &D::keyboardLayout, S(u"third_party"_qs), S(u"third_party"_qs));
        row("keyboard layout xkb", &D::keyboardLayout, S(u"xkb.fr.oss"_qs), S(u"xkb.fr.oss"_qs));
        row("keyboard layout paren", &D::keyboardLayout, S(u"xkb.us(intl)"_qs), none);
        row("capture negative", &D::captureMS, I(-5), I(0));
        row("capture above ten minutes", &D::captureMS, I(700000), I(600000));
        row("correction ten minutes", &D::correctionMS, I(600000), I(600000));
        row("apply negative", &D::applyMS, I(-1), I(0));
        row("copy huge", &D::copyMS, I(std::numeric_limits<qint64>::max()), I(600000));
        row("unanswered 25", &D::unansweredCopies, I(25), I(20));
        row("unanswered negative", &D::unansweredCopies, I(-3), I(0));
        row("retries 51", &D::retries, I(51), I(50));
        row("retries -1", &D::retries, I(-1), I(0));
        row("status 99", &D::httpStatus, I(99), I());
        row("status 100", &D::httpStatus, I(100), I(100));
        row("status 599", &D::httpStatus, I(599), I(599));
        row("status 600", &D::httpStatus, I(600), I());
        row("chromium kept", &D::chromium, std::optional<bool>(false), std::optional<bool>(false));
        row("secure input kept", &D::secureInput, std::optional<bool>(true), std::optional<bool>(true));
    }
    void detailsAreCleanedToTheirBounds()
    {
        QFETCH(QorvelDiagnosticDetails, given);
        QFETCH(QorvelDiagnosticDetails, stored);
        QVERIFY(QorvelDiagnosticLogStore::sanitized(given) == stored);
    }

    void versionsKeepDigitsPointsAndHyphens_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("build note") << "1.4.2 (build 7)" << "1.4.27";
        QTest::newRow("hyphens around") << "-1.0-" << "1.0";
        QTest::newRow("letters only") << "beta" << "unknown";
        QTest::newRow("empty") << "" << "unknown";
        QTest::newRow("points only") << "..--" << "unknown";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661.\u0662") << "unknown";
        // 33 characters cleaned: the cut comes before the trailing point is stripped.
        QTest::newRow("cut at 32") << QString(QStringLiteral("1.").repeated(16) + QStringLiteral("9")) << QString(QStringLiteral("1.").repeated(15) + QStringLiteral("1"));
    }
    void versionsKeepDigitsPointsAndHyphens()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QCOMPARE(QorvelDiagnosticLogStore::safeVersion(given), stored);
    }
};

QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"

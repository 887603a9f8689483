#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <optional>

namespace qorvel::test {

// The environment of an application started under `root`: its own XDG data, config and runtime
// folders (the runtime folder made, 0700) on the session's X display. Empty when the folder cannot be made.
QProcessEnvironment applicationEnvironment(const QString &root);

// The application started as a user would: its own XDG folders under `root`, the preferences of a
// completed onboarding (plus `preferences`, each a typed entry of the preferences file), and the
// session's accessibility bus on, which monitoring needs.
class AppUnderTest {
public:
    // `buildFolder`: the folder name of the build ("Qorvel", "QorvelVPS"); `bundleID` its identifier.
    AppUnderTest(QString root, QString buildFolder, QString bundleID);
    ~AppUnderTest();

    // Starts `program` and waits until its diagnostics log exists and its splash has gone.
    bool start(const QString &program, const QJsonObject &preferences = {});
    QString diagnosticsLog() const;
    // How many corrections have ended so far (succeeded, unchanged, failed, refused or cancelled), by
    // the diagnostics log.
    int endedCorrections() const;
    // The event that ended the last correction ("correction_succeeded", ...); empty when none has.
    QString lastEnd() const;
    // That event and its reason ("correction_capture_unavailable full_field_refused"), for a
    // failure's message.
    QString lastOutcome() const;
    // Its interface answers: a message on its instance channel (another start of it) is answered
    // within `withinMs` (a message it refuses, which changes nothing).
    bool answers(int withinMs) const;
    // Ends it as the session would (SIGTERM); true when it exited cleanly.
    bool stop();

    static QJsonObject typed(const QString &type, const QJsonValue &value);

private:
    QString m_root;
    QString m_buildFolder;
    QString m_bundleID;
    QProcess m_process;
};

// Turns the session's accessibility switch (org.a11y.Status IsEnabled) on or off.
bool setAccessibilitySwitch(bool on);

// The last record of `event` in an application's diagnostics log.
std::optional<QJsonObject> lastRecord(const QString &logPath, const QString &event);

} // namespace qorvel::test

#include "shell/XdgDefaultUrlHandler.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace qorvel::XdgDefaultUrlHandler {

bool isValidScheme(const QString &scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

void setDefault(const QString &desktopFileID, const QString &scheme,
                std::function<void(std::optional<QString> error)> completion)
{
    if (!isValidScheme(scheme)) {
        completion(QStringLiteral("\"%1\" is not a URL scheme").arg(scheme));
        return;
    }
    // A default pointing at a missing entry would break the scheme for every application.
    if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileID).isEmpty()) {
        completion(QStringLiteral("the desktop entry %1 is not installed").arg(desktopFileID));
        return;
    }
    auto *process = new QProcess;
    process->setProgram(QStringLiteral("xdg-mime"));
    process->setArguments({QStringLiteral("default"), desktopFileID, QStringLiteral("x-scheme-handler/") + scheme});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto done = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, process,
                     [process, completion, done](int exitCode, QProcess::ExitStatus status) {
                         if (std::exchange(*done, true))
                             return;
                         if (status == QProcess::NormalExit && exitCode == 0)
                             completion(std::nullopt);
                         else
                             completion(QStringLiteral("xdg-mime ended with status %1").arg(exitCode));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, completion, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || std::exchange(*done, true))
            return;
        completion(QStringLiteral("xdg-mime is not available"));
        process->deleteLater();
    });
    process->start();
}

} // namespace qorvel::XdgDefaultUrlHandler

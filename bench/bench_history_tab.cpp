// Opening the History tab with a full history of the largest entries it keeps: 100 corrections whose
// two texts are each at the bound. Prints the time to read the file back (decrypt and decode) and to
// build and lay out the tab, together what opening Settings waits for.
// Run: bench_history_tab (offscreen); build in Release for meaningful figures.
#include "FakeSecretStore.h"
#include "VirtualTime.h"
#include "core/UserDefaults.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "platform/Aead.h"
#include "platform/SecureRandom.h"
#include "settings/CorrectionHistoryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorvel;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    UserDefaults defaults;
    test::FakeSecretStore secrets;
    test::FakeWallClock clock;
    QorvelCorrectionHistory history(defaults, secrets, Aead::system(), SecureRandom::system(), clock,
                                    root.filePath(QStringLiteral("history")), QStringLiteral("bench.history"));
    // Words and line breaks, as a long document would have them.
    QString text;
    while (text.size() < QorvelCorrectionHistory::maximumTextLength)
        text += text.size() % 700 < 10 ? QStringLiteral("Paragraph.\n") : QStringLiteral("teh quick brown fox ");
    text.truncate(QorvelCorrectionHistory::maximumTextLength);
    for (int i = 0; i < QorvelCorrectionHistory::maximumEntries; ++i)
        history.append(text, text, {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);

    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<QorvelCorrectionHistoryEntry> entries = history.load();
        const qint64 loaded = timer.nsecsElapsed();
        CorrectionHistoryView view({});
        view.resize(640, 520);
        view.show(entries, true);
        view.QWidget::show();
        QApplication::processEvents();
        const qint64 shown = timer.nsecsElapsed();
        std::printf("history tab, %lld entries of %d characters: load %.1f ms, tab built and shown %.1f ms "
                    "(%lld rows built), total %.1f ms\n",
                    qint64(entries.size()), int(text.size()), loaded / 1e6, (shown - loaded) / 1e6,
                    qint64(view.findChildren<QWidget *>(QStringLiteral("historyRow")).size()), shown / 1e6);
    }
    return 0;
}

#pragma once

#include "core/CancelToken.h"
#include "shell/ImmediateSplashView.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

namespace qorvel {

class DisplayOptions;
class Sleeper;
class UptimeClock;

// The small splash shown at once at start-up: at least 2 s, then optionally "Ready to correct" for
// 0.65 s, then it hands over to whatever start-up shows next. Main thread only.
class EarlySplashController : public QObject {
    Q_OBJECT
public:
    EarlySplashController(UptimeClock &clock, Sleeper &sleeper, DisplayOptions &displayOptions,
                          QObject *parent = nullptr);
    ~EarlySplashController() override;
    static EarlySplashController &shared();

    // Puts the splash up, or brings the one that is up forward.
    void show();
    // Closes once the minimum display time has passed, after the ready phase when `shouldShowReady`
    // (asked at that moment) answers true, then runs `completion`. A later call or close() cancels it.
    void closeAfterMinimumDisplay(std::function<bool()> shouldShowReady, std::function<void()> completion);
    // Closes at once; a pending completion never runs.
    void close();

    EarlySplashPhase phase() const { return m_phase; }
    QWidget *window() const { return m_window; }
    std::optional<double> shownAtUptime() const { return m_shownAtUptime; }
    bool hasPendingClose() const { return m_pendingClose.has_value(); }

Q_SIGNALS:
    void phaseChanged();

private:
    static QCoro::Task<void> runTimedClose(QPointer<EarlySplashController> self, Sleeper &sleeper,
                                           double remaining, CancelToken token,
                                           std::function<bool()> shouldShowReady, std::function<void()> completion);
    void setPhase(EarlySplashPhase phase);
    void closeImmediately();
    QWidget *makeWindow();
    static std::optional<QRectF> visibleFrame();

    UptimeClock &m_clock;
    Sleeper &m_sleeper;
    DisplayOptions &m_displayOptions;
    EarlySplashPhase m_phase = EarlySplashPhase::preparing;
    QPointer<QWidget> m_window;
    std::optional<double> m_shownAtUptime;
    std::optional<CancelToken> m_pendingClose;
};

} // namespace qorvel

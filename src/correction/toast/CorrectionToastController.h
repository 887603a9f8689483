#pragma once

#include "core/CancelToken.h"
#include "model/CorrectionWritingMode.h"
#include "correction/toast/AccessibilityMotionPolicy.h"
#include "correction/toast/CompactCorrectionPresentation.h"
#include "correction/toast/CorrectionToastGeometry.h"
#include "correction/toast/CorrectionToastStatusKind.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

namespace qorvel {

class Announcer;
class CorrectionToastPanel;
class CorrectionToastScreens;
class DisplayOptions;
class Sleeper;
class UptimeClock;
class UserDefaults;

// The on-screen feedback of corrections: at most one toast at a time, at the top centre of the
// screen under the pointer or as a pill at the bottom, sliding in and out unless the user asked
// for reduced motion, and dismissed after a delay that depends on its kind. Main thread only.
class CorrectionToastController : public QObject {
    Q_OBJECT
public:
    CorrectionToastController(Sleeper &sleeper, UptimeClock &clock, UserDefaults &defaults,
                              DisplayOptions &displayOptions, Announcer &announcer, CorrectionToastScreens &screens,
                              QObject *parent = nullptr);
    ~CorrectionToastController() override;

    // Created on first use with the system's collaborators and never released.
    static CorrectionToastController &shared();

    void showProcessing(std::optional<CorrectionWritingMode> writingMode);
    void showSuccess(std::optional<QString> routingNotice, std::optional<CorrectionWritingMode> writingMode);
    void showError(const QString &message);
    // The preview of a pasted correction; a compact success when previews are off.
    void show(const QString &originalText, const QString &correctedText, std::optional<QString> routingNotice,
              std::optional<CorrectionWritingMode> writingMode);
    void forceDismiss();
    // The pointer entered (true) or left (false) the preview: it stays while the pointer rests on it.
    void setHovered(bool hovered);

    // The toast on screen, or none.
    QWidget *window() const;
    double dismissalOffsetDirection() const { return m_dismissalOffsetDirection; }
    bool hasPendingDismissal() const { return m_dismissToken.has_value(); }

    // Preferences, read at every use.
    static bool isEnabled(const UserDefaults &defaults);
    static CompactToastPlacement compactToastPlacement(const UserDefaults &defaults);
    // Seconds a preview stays: 3.5 when unset, zero or not a number; between 1.2 and 3600 otherwise.
    static double previewDuration(std::optional<double> stored);
    static double previewDuration(const UserDefaults &defaults);

    static constexpr double hoverExitDelay = 2;
    static constexpr double frameInterval = 1.0 / 60;

private:
    void showCompact(const CorrectionToastStatusKind &status);
    void scheduleDismiss(double seconds);
    void cancelDismiss();
    void dismiss(QWidget *window);
    void closeWindow();
    std::optional<ToastScreen> targetScreen() const;
    void present(CorrectionToastPanel *panel, const QRectF &startFrame, const QRectF &targetFrame,
                 const AccessibilityMotionPolicy &motion);
    void announce(const QString &text, int priority);

    QCoro::Task<void> runScheduledDismiss(double seconds, CancelToken token);
    QCoro::Task<void> runDismissal(QPointer<QWidget> window, CancelToken token);
    QCoro::Task<void> animate(QPointer<QWidget> window, QRectF from, QRectF to, double fromOpacity,
                              double toOpacity, double duration, bool easeOut, CancelToken token);

    Sleeper &m_sleeper;
    UptimeClock &m_clock;
    UserDefaults &m_defaults;
    DisplayOptions &m_displayOptions;
    Announcer &m_announcer;
    CorrectionToastScreens &m_screens;

    QPointer<QWidget> m_window;
    std::optional<CancelToken> m_dismissToken; // the pending automatic dismissal
    CancelToken m_motionToken; // the current window's slide
    bool m_dismissing = false;
    double m_dismissalOffsetDirection = 1;
};

} // namespace qorvel

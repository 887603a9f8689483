#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QWidget>

class QLabel;

namespace qorvel {

class DisplayOptions;
class EarlySplashController;
class SplashActivityIndicator;

enum class EarlySplashPhase { preparing, ready };

// The splash content: logo, display name and a status line that turns from "Getting ready…" with a
// spinner into "Ready to correct" with a green check.
class ImmediateSplashView : public QWidget {
    Q_OBJECT
public:
    ImmediateSplashView(EarlySplashController &controller, DisplayOptions &displayOptions,
                        QWidget *parent = nullptr);

    static QString statusText(EarlySplashPhase phase);
    // Length of the switch between phases; none when the user asked for less motion.
    static double phaseAnimationDuration(bool reduceMotion);

    // The running phase change, if any (read by tests).
    QPropertyAnimation *phaseAnimation() const { return m_animation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPhase(bool animated);

    QPointer<EarlySplashController> m_controller;
    DisplayOptions &m_displayOptions;
    QLabel *m_status = nullptr;
    QLabel *m_readyIcon = nullptr;
    SplashActivityIndicator *m_spinner = nullptr;
    QWidget *m_statusLine = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};

} // namespace qorvel

#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qorvel {

// The onboarding window's look: white text on a dark ground, its three button styles and the panel
// pieces the step pages share. Sizes are logical pixels.
namespace OnboardingLook {

// A plain-text label in the system face at `pixelSize`, white at `opacity`.
QLabel *label(QWidget *parent, const QString &objectName, const QString &text, int pixelSize,
              QFont::Weight weight = QFont::Normal, double opacity = 1.0);
void setColor(QLabel *label, const QColor &color);
QColor white(double opacity);
QColor green();
QColor orange();
QColor blue();

// The icon map's glyph for `symbolName` (QorvelSymbols), as a label that decorates without being read.
QLabel *symbol(QWidget *parent, const QString &symbolName, int pixelSize, const QColor &color);

void styleDarkCapsule(QPushButton *button);
void styleDarkNavigation(QPushButton *button);
void stylePrimaryNavigation(QPushButton *button);
// The platform's prominent bordered button, in the window's blue.
void styleProminent(QPushButton *button);
void styleStandard(QPushButton *button);
// A capsule showing a key or a summary: 13 px bold on black at 62 %.
QLabel *keyCapsule(QWidget *parent, const QString &objectName, const QString &text);

// The pages' layout pieces: a margin-free vertical layout of `page`, `child` centred in a row of
// `parent` (it takes the row's width up to its own maximum), and a scroll area that lets the window's
// dark ground show through.
QVBoxLayout *pageLayout(QWidget *page, int spacing);
QWidget *centred(QWidget *child, QWidget *parent);
void showWindowThrough(QScrollArea *scroll);

} // namespace OnboardingLook

// A rounded panel filled like the platform's regular material over the dark window.
class OnboardingPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPanel(double cornerRadius, QWidget *parent = nullptr);
    void setOutline(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius;
    std::optional<QColor> m_outline;
};

// A hairline between the rows of a panel, inset 18 on both sides.
class OnboardingPanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPanelDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The dark, outlined ground behind the account card's text fields.
namespace OnboardingFieldBackground {
QString styleSheet();
}

// One sample of the demonstration: a small title over the text, outlined in blue when it is a result.
class OnboardingSamplePanel : public OnboardingPanel {
    Q_OBJECT
public:
    OnboardingSamplePanel(bool compact, const QString &title, const QString &text, bool isResult,
                          QWidget *parent = nullptr);
    void set(const QString &title, const QString &text, bool isResult);
    QString title() const;
    QString text() const;
    bool isResult() const { return m_isResult; }

private:
    bool m_isResult = false;
    QLabel *m_title;
    QLabel *m_text;
};

// The footer's ring: how far through the eight steps the user is.
class OnboardingProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProgressRing(QWidget *parent = nullptr);
    // `fraction` 0...1 and the percentage shown; `value` what assistive technologies read. `animated`
    // sweeps the ring to its new place in 0.22 s.
    void set(double fraction, int percentage, const QString &value, bool animated = false);
    int percentage() const { return m_percentage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    double m_drawnFraction = 0;
    int m_percentage = 0;
};

} // namespace qorvel

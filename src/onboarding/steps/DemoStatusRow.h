#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qorvel {

class OnboardingShortcutDemoController;

// The practice pages' status row: the demonstration's message, with the check mark and "Reset" after
// a success, and the page's own symbol before it.
class DemoStatusRow : public QWidget {
    Q_OBJECT
public:
    DemoStatusRow(OnboardingShortcutDemoController *demo, QString idleSymbol, QWidget *parent);

    void refresh();

private:
    OnboardingShortcutDemoController *m_demo;
    QString m_idleSymbol;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_reset;
};

} // namespace qorvel

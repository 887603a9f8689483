#pragma once

#include <QWidget>

namespace qorvel {

// The onboarding window's content: the onboarding view filling the window (the view paints its own
// backdrop).
class OnboardingWindowContentController : public QWidget {
    Q_OBJECT
public:
    // Takes `rootView` over.
    explicit OnboardingWindowContentController(QWidget *rootView, QWidget *parent = nullptr);

    QWidget *rootView() const { return m_rootView; }

private:
    QWidget *m_rootView;
};

} // namespace qorvel

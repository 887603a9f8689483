#include "correction/toast/CorrectionToastPanel.h"

#include <QVBoxLayout>

namespace qorvel {

CorrectionToastPanel::CorrectionToastPanel(QWidget *content, bool acceptsMouse)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | (acceptsMouse ? Qt::WindowFlags() : Qt::WindowTransparentForInput)),
      m_content(content)
{
    setObjectName(QStringLiteral("correctionToastPanel"));
    setWindowTitle(QStringLiteral("Qorvel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    setFixedSize(content->size());
}

} // namespace qorvel

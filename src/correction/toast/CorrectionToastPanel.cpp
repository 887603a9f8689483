#include "correction/toast/CorrectionToastPanel.h"

#include "ui/NonActivatingPanel.h"

#include <QVBoxLayout>

namespace qorvel {

CorrectionToastPanel::CorrectionToastPanel(QWidget *content, bool acceptsMouse)
    : QWidget(nullptr), m_content(content)
{
    makeNonActivatingPanel(this, acceptsMouse);
    setObjectName(QStringLiteral("correctionToastPanel"));
    setWindowTitle(QStringLiteral("Qorvel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    setFixedSize(content->size());
}

} // namespace qorvel

#pragma once

#include "model/CorrectionWritingMode.h"
#include "correction/toast/CorrectionToastController.h"

#include <QString>

#include <optional>

namespace qorvel {

// What the correction engine shows on screen; the toast controller in the application.
class CorrectionToastPresenting {
public:
    virtual ~CorrectionToastPresenting() = default;
    virtual void showProcessing(std::optional<CorrectionWritingMode> writingMode) = 0;
    virtual void showSuccess(std::optional<QString> routingNotice, std::optional<CorrectionWritingMode> writingMode) = 0;
    virtual void showError(const QString &message) = 0;
    virtual void show(const QString &originalText, const QString &correctedText, std::optional<QString> routingNotice,
                      std::optional<CorrectionWritingMode> writingMode) = 0;
    virtual void forceDismiss() = 0;
};

// Forwards to a toast controller.
class CorrectionToastControllerPresenter final : public CorrectionToastPresenting {
public:
    explicit CorrectionToastControllerPresenter(CorrectionToastController &controller) : m_controller(controller) {}

    void showProcessing(std::optional<CorrectionWritingMode> writingMode) override
    {
        m_controller.showProcessing(writingMode);
    }
    void showSuccess(std::optional<QString> routingNotice, std::optional<CorrectionWritingMode> writingMode) override
    {
        m_controller.showSuccess(std::move(routingNotice), writingMode);
    }
    void showError(const QString &message) override { m_controller.showError(message); }
    void show(const QString &originalText, const QString &correctedText, std::optional<QString> routingNotice,
              std::optional<CorrectionWritingMode> writingMode) override
    {
        m_controller.show(originalText, correctedText, std::move(routingNotice), writingMode);
    }
    void forceDismiss() override { m_controller.forceDismiss(); }

private:
    CorrectionToastController &m_controller;
};

} // namespace qorvel

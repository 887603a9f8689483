#pragma once

#include "shell/TransientPopover.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

namespace qorvel {

// The tray icon's popover: a frameless popup that closes when the user clicks elsewhere.
class MenuBarPopover final : public TransientPopover {
    Q_OBJECT
public:
    explicit MenuBarPopover(QObject *parent = nullptr);
    ~MenuBarPopover() override;

    // The popover takes `content` over.
    void setContent(QWidget *content);
    QWidget *window() const { return m_window.get(); }

    bool isShown() const override;
    void close() override;

    // Opens at the size its content needs, below `anchor` (the status button), or at the pointer when
    // the panel does not tell where the button is. No control starts focused.
    void present(const QRect &anchor);

    // Where a popover of `size` opens for a button at `anchor` on a screen whose free area is
    // `available`: centred under the button, above it when there is no room below, kept on screen.
    static QPoint placement(const QSize &size, const QRect &anchor, const QRect &available);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<QWidget> m_window;
    QPointer<QWidget> m_content;
    bool m_closingReported = false;
};

} // namespace qorvel

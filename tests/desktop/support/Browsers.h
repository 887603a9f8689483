#pragma once

#include <memory>

#include "DesktopProgram.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace qorvel::test {

// A browser as users start it, on a profile of its own, ended with the test.
class Browser {
public:
    virtual ~Browser() = default;
    // Opens `url`; true once its window shows and `loaded` tells that the page is ready.
    virtual bool start(const QString &url, const std::function<bool()> &loaded) = 0;
    virtual QString name() const = 0;
    // Gives its window the keyboard.
    bool focus() const;
    // Its window's title; empty when it cannot be read.
    QString title() const;
    QString window() const { return m_window; }

protected:
    QTemporaryDir m_profile;
    DesktopProgram m_program;
    QString m_window;
};

// Chromium as a user starts it on a closed network: no sandbox (tests run as root), no first-run pages,
// nothing fetched in the background; no accessibility flag.
class Chromium : public Browser {
public:
    bool start(const QString &url, const std::function<bool()> &loaded) override;
    QString name() const override { return QStringLiteral("Chromium"); }
};

// Firefox ESR, no other instance.
class Firefox : public Browser {
public:
    bool start(const QString &url, const std::function<bool()> &loaded) override;
    QString name() const override { return QStringLiteral("Firefox"); }
};

// A browser by its name ("chromium" or "firefox"), and the program that runs it.
std::unique_ptr<Browser> makeBrowser(const QString &name);
QString browserProgram(const QString &name);

} // namespace qorvel::test

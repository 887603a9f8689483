#pragma once

#include "shell/AppDelegate.h"

class QApplication;

namespace qorvel {

// The application: one running instance per user and build, the early splash, then the delegate's
// life cycle on the Qt event loop.
namespace QorvelApp {

// Runs the application on `app` with `dependencies` until it quits; returns the exit code. A start
// while another instance runs hands it the URLs given as arguments (or asks it to open again) and
// returns 0. The running build's dependencies and the whole program are made in app/QorvelMain.h.
int run(QApplication &app, AppDelegate::Dependencies dependencies);

} // namespace QorvelApp

} // namespace qorvel

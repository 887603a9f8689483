#pragma once

class QApplication;

namespace qorvel {

// The application: one running instance per user and build, the early splash, then the delegate's
// life cycle on the Qt event loop.
namespace QorvelApp {

// Runs the application on `app` until it quits; returns the exit code. A start while another
// instance runs hands it the URLs given as arguments (or asks it to open again) and returns 0.
int run(QApplication &app);

} // namespace QorvelApp

} // namespace qorvel

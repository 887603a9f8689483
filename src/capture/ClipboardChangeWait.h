#pragma once

#include "core/CancelToken.h"
#include "core/Sleeper.h"

#include <QCoroTask>

namespace qorvel {

class Pasteboard;

// Waits for the clipboard's next change or fetch, for at most `seconds`: what watches the clipboard
// for minutes sleeps meanwhile instead of looking again and again. False when `token` was cancelled.
QCoro::Task<bool> waitForClipboardEvent(Pasteboard &pasteboard, Sleeper &sleeper, double seconds, CancelToken token);

} // namespace qorvel

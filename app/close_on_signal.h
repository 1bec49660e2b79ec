// SIGTERM and SIGINT end the program as the operator's closing of the window
// would, so that it ends through its normal exit (the relays switched off)
// instead of dying where it stands; with or without a window, and also while
// a port message box runs its own event loop.
#pragma once

#include <functional>

class QObject;

namespace fluvert::app {

// Installs the handlers; on a signal, end runs on the event thread, in
// whichever event loop runs then (the program's own or a message box's).
void end_on_signal(QObject& context, std::function<void()> end);

}  // namespace fluvert::app

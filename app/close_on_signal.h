// SIGTERM and SIGINT close the window as the operator's click would, so that
// the program ends through its normal exit (the relays switched off) instead
// of dying where it stands.
#pragma once

class QWidget;

namespace fluvert::app {

// Installs the handlers; a signal closes window on the event thread.
void close_on_signal(QWidget& window);

}  // namespace fluvert::app

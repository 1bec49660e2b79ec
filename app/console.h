// fluvert.exe is a window program: Windows starts it without a console, so
// what it prints before its window opens (--help, --version, a refused
// option) would go nowhere. Started from a console, it prints there; output
// redirected to a file or a pipe stays where it was sent.
#pragma once

namespace fluvert::app {

// Takes the console of the program that started this one for the streams
// that have no usable handle; does nothing when there is none.
void attach_console();

// Lets the console go before the event loop: Ctrl+C in that console must
// not end the program past the relays' all-off.
void release_console();

}  // namespace fluvert::app

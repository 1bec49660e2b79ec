// Fluvert's entry: reads the command line, builds the core on the real port
// writers, timers and operator, creates the window and hands control to the
// event loop. The working folder is the folder the program was started in;
// the settings file mytunes.log lives there.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/version.h"
#if defined(_WIN32)
#include "app/console.h"
#else
#include "app/close_on_signal.h"
#endif
#include "control/handlers.h"
#include "frontends/mqtt/frontend.h"
#if FLUVERT_HAS_WEB
#include "frontends/web/web_page.h"
#endif
#include "outputs/make_outputs.h"
#include "outputs/output_config.h"
#include "port/lpt.h"
#include "port/port_options.h"
#include "settings/journal.h"
#include "settings/load.h"
#include "settings/settings_io.h"
#include "state/core.h"
#include "state/errors.h"
#include "state/publish.h"
#include "state/status.h"
#include "supervision/process_start.h"
#include "window/chart_window.h"
#include "window/main_window.h"
#if defined(_WIN32)
#include "window/play_sound.h"
#else
#include "window/qt_alarm_sound.h"
#endif
#include "window/qt_operator.h"
#include "window/qt_timer_host.h"

namespace {

// The peak resident memory of the process in kB, from /proc; 0 elsewhere.
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fluvert;
  const auto started = std::chrono::steady_clock::now();
#if defined(_WIN32)
  fluvert::app::attach_console();
#endif

  const ParseResult parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::cerr << parsed.error << "\n" << usage_text();
    return 2;
  }
  if (parsed.options.version) {
    std::cout << "fluvert " << FLUVERT_VERSION << "\n";
    return 0;
  }
  if (parsed.options.help) {
    std::cout << usage_text();
    return 0;
  }
#if !FLUVERT_HAS_WEB
  if (!parsed.options.web.empty()) {
    std::cerr << "--web: this build of fluvert has no web page\n";
    return 2;
  }
#endif

  // A configuration that cannot be used is said before anything starts.
  std::optional<mqtt::Config> mqtt_config;
  try {
    mqtt_config = mqtt::load_config(parsed.options.mqtt, parsed.options.mqtt_config, "fluvert.ini");
  } catch (const ControlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  QApplication app(argc, argv);
  // Qt puts the C library into the user's locale; the core converts numbers
  // with the operator's separator itself and needs the C library's "C" form.
  std::setlocale(LC_NUMERIC, "C");

  window::QtTimerHost timers;
  window::QtOperator op;
  PortWriters writers = make_port_writers(parsed.options.port);
  std::unique_ptr<FileTrace> trace;
  if (!parsed.options.trace_path.empty()) {
    try {
      trace = std::make_unique<FileTrace>(parsed.options.trace_path);
    } catch (const ControlError& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  // The relay boards and GPIO lines are written all off before the first
  // register; one that cannot be had at all ends the start here.
  outputs::RelayOutputs relays;
  try {
    const std::string ini =
        parsed.options.mqtt_config.empty() ? "fluvert.ini" : parsed.options.mqtt_config;
    relays = outputs::make_outputs(outputs::chosen_outputs(parsed.options.outputs, ini));
  } catch (const ControlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  SystemProcessStarter starter;

  Seams seams;
  seams.timers = &timers;
  seams.port_first = writers.first.get();
  seams.port_second = writers.second.get();
  seams.op = &op;
  seams.starter = &starter;
  seams.fmt = window::qt_number_format();
  seams.settings_path = "mytunes.log";
  Core core(seams);
  bind_handlers(core);
  if (trace) core.add_output(trace.get());
  Journal journal(core);
  core.events = &journal;

#if defined(_WIN32)
  window::PlaySoundAlarm sound;
#else
  window::QtAlarmSound sound;
#endif
  window::MainWindow win(core, &sound);
  op.set_window(&win);
#if !defined(_WIN32)
  // Before the first register reaches a relay; a signal that comes before
  // the event loop runs closes the window as soon as it does.
  fluvert::app::close_on_signal(win);
#endif
  timers.dispatch = [&win](Timer& t) { win.act([&t] { t.fire(); }); };

  // MQTT's thread hands the remote stop and its messages to the event thread,
  // where they run as every other event does.
  std::unique_ptr<mqtt::Frontend> mqtt_frontend;
  if (mqtt_config) {
    mqtt_frontend =
        std::make_unique<mqtt::Frontend>(*mqtt_config, core, [&win](std::function<void()> handler) {
          QMetaObject::invokeMethod(
              &win, [&win, handler = std::move(handler)] { win.act(handler); },
              Qt::QueuedConnection);
        });
    mqtt_frontend->start();
  }

  // The port starts out as the register shows it (all pins low) and finds the
  // writer that works; then the settings are loaded, the valve closed.
  win.act([&core] { LPT_set(core); });
  for (const std::string& stale : remove_stale_temporaries(core.settings_path))
    core.note("stale temporary removed", stale);
  win.act([&core] { load_settings(core); });
  // The relay outputs, all off meanwhile, join after the start-up and take
  // the register as it stands, so that what they have to tell (a board that
  // does not answer) follows the load's report in News instead of being
  // replaced by it. A worker with news between events wakes the window.
  for (auto& r : relays) {
    core.add_output(r.get());
    r->set_wake([&win] {
      QMetaObject::invokeMethod(
          &win, [&win] { win.act([] {}); }, Qt::QueuedConnection);
    });
  }
  win.act([&core, &relays] {
    const std::uint8_t byte = make_status(core).port_byte;
    for (auto& r : relays) r->write(byte);
  });

#if FLUVERT_HAS_WEB
  // The web page sees the snapshot of every event from here on.
  std::unique_ptr<web::WebServer> web_page;
  if (!parsed.options.web.empty()) {
    try {
      web_page = web::start_web_page(core, parsed.options.web, parsed.options.web_require_token,
                                     win, journal);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    publish_status(core);
  }
#endif
  win.show();

  // For measuring the start: quit as soon as the first shown window has been
  // painted, and say how long that took and how much memory it needed.
  if (std::getenv("FLUVERT_QUIT_AFTER_SHOW")) {
    QTimer::singleShot(0, &app, [started] {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
      std::cerr << "shown after " << ms << " ms, peak resident " << peak_resident_kb() << " kB\n";
      QApplication::quit();
    });
  }
#if defined(_WIN32)
  fluvert::app::release_console();
#endif
  const int status = app.exec();
  // A board keeps its last state when the PC goes away: every relay off.
  outputs::all_off_and_close(relays);
  return status;
}

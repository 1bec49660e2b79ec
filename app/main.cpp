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

#include "app/user_folder.h"
#include "app/version.h"
#if !defined(_WIN32)
#include "app/close_on_signal.h"
#endif
#include "control/handlers.h"
#include "frontends/mqtt/frontend.h"
#include "frontends/notify/notifier.h"
#include "frontends/web/web_page.h"
#include "inputs/barometer.h"
#include "outputs/make_outputs.h"
#include "outputs/output_config.h"
#include "phases/phase_config.h"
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
#include "window/qt_alarm_sound.h"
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

  // The menu's start works in a folder of the user's own; every relative
  // name below (mytunes.log, fluvert.ini, the journal) is taken from there.
  std::string user_folder;
  if (parsed.options.user_folder) {
    try {
      user_folder = app::enter_user_folder();
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
  }

  // A configuration that cannot be used is said before anything starts.
  const std::string ini =
      parsed.options.mqtt_config.empty() ? "fluvert.ini" : parsed.options.mqtt_config;
  std::optional<mqtt::Config> mqtt_config;
  std::optional<notify::Config> notify_config;
  try {
    mqtt_config = mqtt::load_config(parsed.options.mqtt, parsed.options.mqtt_config, "fluvert.ini");
    notify_config = notify::load_config(ini);
  } catch (const ControlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  if (parsed.options.notify_test) {
    if (!notify_config) {
      std::cerr << "fluvert.ini: no [notify] section\n";
      return 1;
    }
    std::vector<std::string> report;
    const bool all = notify::send_test_message(*notify_config, *notify::make_curl_http(), report);
    for (const std::string& line : report) std::cout << line << "\n";
    return all ? 0 : 1;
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
  // The run phases and the barometer, as fluvert.ini beside mytunes.log has
  // them; a value that cannot be used ends the start here.
  std::unique_ptr<PressureSource> barometer;
  try {
    load_phase_settings(core, "fluvert.ini");
    barometer = inputs::make_barometer(
        inputs::read_barometer_config(IniFile::read("fluvert.ini"), "fluvert.ini"), mqtt_config);
  } catch (const ControlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  core.barometer = barometer.get();
  if (trace) core.add_output(trace.get());
  Journal journal(core);
  core.events = &journal;
  // Looked at before this start writes its first line.
  const std::optional<LocalDateTime> unfinished = journal.unfinished_run();

  window::QtAlarmSound sound;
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
  // The phone alerts see every event and snapshot from the start-up on;
  // their thread hands what it has to say back to the event thread.
  std::unique_ptr<notify::Notifier> notifier;
  if (notify_config) {
    notifier = std::make_unique<notify::Notifier>(
        *notify_config, core, [&win](std::function<void()> handler) {
          QMetaObject::invokeMethod(
              &win, [&win, handler = std::move(handler)] { win.act(handler); },
              Qt::QueuedConnection);
        });
    notifier->start();
  }

#if !defined(_WIN32)
  // TempKeeper is a Windows program: where our own logger is installed
  // beside this program, a settings file made now names it and its log in
  // the working folder instead of TempKeeper's Windows paths. A settings
  // file that exists keeps its own.
  if (const std::string logger = app::logger_beside_program(); !logger.empty()) {
    core.s.LogPath(1) = app::in_working_folder("keeper.log");
    core.s.Path = logger;
  }
#endif
  // The port starts out as the register shows it (all pins low) and finds the
  // writer that works; then the settings are loaded, the valve closed.
  win.act([&core] { LPT_set(core); });
  for (const std::string& stale : remove_stale_temporaries(core.settings_path))
    core.note("stale temporary removed", stale);
  win.act([&core] { load_settings(core); });
  if (unfinished)
    win.act([&core, &unfinished] {
      plugin_message(core, "unfinished run", unfinished_run_text(*unfinished));
    });
  if (!user_folder.empty())
    win.act([&core, &user_folder] {
      plugin_message(core, "working folder", "Рабочая папка: " + user_folder);
    });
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
  const int status = app.exec();
  // A board keeps its last state when the PC goes away: every relay off.
  outputs::all_off_and_close(relays);
  return status;
}

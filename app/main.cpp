// Fluvert's entry: reads the command line, builds the core on the real port
// writers, timers and operator, creates the window (or none, --headless) and
// hands control to the event loop. The working folder is the folder the
// program was started in; the settings file mytunes.log lives there.
#include <QApplication>
#include <QCoreApplication>
#include <QStyleFactory>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/user_folder.h"
#include "app/version.h"
#if defined(_WIN32)
#include "app/console.h"
#else
#include "app/close_on_signal.h"
#endif
#include "control/handlers.h"
#include "control/headless_operator.h"
#include "frontends/mqtt/frontend.h"
#include "frontends/notify/notifier.h"
#include "frontends/web/page_module.h"
#include "frontends/web/web_config.h"
#if FLUVERT_HAS_WEB
#include "frontends/web/loaded_page.h"
#endif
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
#include "window/later_icons.h"
#include "window/main_window.h"
#if defined(_WIN32)
#include "window/play_sound.h"
#else
#include "window/loaded_sound.h"
#endif
#include "window/qt_operator.h"
#include "window/qt_timer_host.h"

namespace {

using namespace fluvert;
using Handler = std::function<void()>;
using Act = std::function<void(const Handler&)>;

// The program's start, for the start-up measurement: taken before main runs.
const auto g_started = std::chrono::steady_clock::now();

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

// What the window or its absence gives the rest of the program: the object
// whose event loop runs the events, how an event runs, and what a TERM does.
struct Face {
  QObject* context = nullptr;
  Act act;
  Handler end;
  // Set once the program is ending; nothing more is started then.
  bool ending = false;
};

// Everything that is the same with and without the window: the core on its
// seams, the journal, the outputs, MQTT and the web page, and the event loop.
int run(QCoreApplication& app, const CommandLine& options, const std::string& user_folder,
        Operator& op, Face& face, const std::function<std::shared_ptr<void>(Core&)>& build_window,
        const std::function<void(web::Page*)>& show) {
  const std::string ini = options.mqtt_config.empty() ? "fluvert.ini" : options.mqtt_config;
  // A configuration that cannot be used is said before anything starts.
  std::optional<mqtt::Config> mqtt_config;
  std::optional<notify::Config> notify_config;
  web::WebConfig web_config;
  try {
    mqtt_config = mqtt::load_config(options.mqtt, options.mqtt_config, "fluvert.ini");
    notify_config = notify::load_config(ini);
    web_config = web::web_config(options.web, options.web_require_token, options.web_control, ini);
  } catch (const ControlError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
#if !FLUVERT_HAS_WEB
  if (!web_config.address.empty()) {
    std::cerr << "--web: this build of fluvert has no web page\n";
    return 2;
  }
#endif

  window::QtTimerHost timers;
  PortWriters writers = make_port_writers(options.port);
  std::unique_ptr<FileTrace> trace;
  if (!options.trace_path.empty()) {
    try {
      trace = std::make_unique<FileTrace>(options.trace_path);
    } catch (const ControlError& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  // The relay boards and GPIO lines are written all off before the first
  // register; one that cannot be had at all ends the start here.
  outputs::RelayOutputs relays;
  try {
    relays = outputs::make_outputs(outputs::chosen_outputs(options.outputs, ini));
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

  // The window, if there is one, goes before the core it shows.
  const std::shared_ptr<void> window = build_window(core);
#if !defined(_WIN32)
  // Before the first register reaches a relay; a signal that comes before
  // the event loop runs ends the program as soon as one does.
  fluvert::app::end_on_signal(*face.context, face.end);
#endif
  const Act act = face.act;
  timers.dispatch = [&act](Timer& t) { act([&t] { t.fire(); }); };
  // A thread (MQTT's, a relay board's) hands its work to the event thread,
  // where it runs as every other event does.
  QObject* context = face.context;
  const auto post = [context, act](Handler handler) {
    QMetaObject::invokeMethod(
        context, [act, handler = std::move(handler)] { act(handler); }, Qt::QueuedConnection);
  };

  std::unique_ptr<mqtt::Frontend> mqtt_frontend;
  if (mqtt_config) {
    mqtt_config->sw_version = FLUVERT_VERSION;
    mqtt_config->configuration_url = mqtt::page_address(options.web);
    mqtt_frontend = std::make_unique<mqtt::Frontend>(*mqtt_config, core, post);
    mqtt_frontend->start();
  }
  // The phone alerts see every event and snapshot from the start-up on;
  // their thread hands what it has to say back to the event thread.
  std::unique_ptr<notify::Notifier> notifier;
  if (notify_config) {
    notifier = std::make_unique<notify::Notifier>(*notify_config, core, post);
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
  act([&core] { LPT_set(core); });
  for (const std::string& stale : remove_stale_temporaries(core.settings_path))
    core.note("stale temporary removed", stale);
  act([&core] { load_settings(core); });
  if (unfinished)
    act([&core, &unfinished] {
      plugin_message(core, "unfinished run", unfinished_run_text(*unfinished));
    });
  if (!user_folder.empty())
    act([&core, &user_folder] {
      plugin_message(core, "working folder", "Рабочая папка: " + user_folder);
    });
  // The relay outputs, all off meanwhile, join after the start-up and take
  // the register as it stands, so that what they have to tell (a board that
  // does not answer) follows the load's report in News instead of being
  // replaced by it. A worker with news between events wakes the event loop.
  for (auto& r : relays) {
    core.add_output(r.get());
    r->set_wake([post] { post([] {}); });
  }
  act([&core, &relays] {
    const std::uint8_t byte = make_status(core).port_byte;
    for (auto& r : relays) r->write(byte);
  });

#if FLUVERT_HAS_WEB
  // The web page sees the snapshot of every event from here on.
  std::unique_ptr<web::Page> web_page;
  if (!web_config.address.empty()) {
    try {
      web::PageOptions page;
      page.address = web_config.address;
      page.require_token = web_config.require_token;
      page.control = web_config.control;
      page.act = act;
      web_page = web::serve_loaded_page(web::page_module_candidates(), core, page, journal);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      outputs::all_off_and_close(relays);
      return 1;
    }
    publish_status(core);
  }
  show(web_page.get());
#else
  show(nullptr);
#endif

  // For measuring the start: quit as soon as the first event loop has run
  // (the shown window painted), and say how long that took and how much
  // memory it needed.
  if (std::getenv("FLUVERT_QUIT_AFTER_SHOW")) {
    QTimer::singleShot(0, &app, [] {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - g_started)
                          .count();
      std::cerr << "shown after " << ms << " ms, peak resident " << peak_resident_kb() << " kB\n";
      QCoreApplication::quit();
    });
  }
#if defined(_WIN32)
  fluvert::app::release_console();
#endif
  // A signal taken inside a message box before the loop ran has asked for
  // the end already; a loop started now would not hear it again.
  const int status = face.ending ? 0 : app.exec();
  // A board keeps its last state when the PC goes away: every relay off,
  // and whoever looks after the column hears of one that stayed on.
  for (const std::string& left_on : outputs::all_off_and_close(relays)) {
    std::cerr << left_on << "\n";
    core.note("output", left_on);
  }
  return status;
}

// Without a window: messages go to News, the journal and standard error, and
// the handler goes on at once; the page's address is said on standard error.
int run_headless(int argc, char** argv, const CommandLine& options,
                 const std::string& user_folder) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  HeadlessOperator op(std::cerr);
  Face face;
  face.context = &app;
  Core* core = nullptr;
  face.act = [&core, &op](const Handler& h) { run_headless_event(*core, op, h); };
  face.end = [&face] {
    face.ending = true;
    QCoreApplication::quit();
  };
  const auto build = [&](Core& c) {
    core = &c;
    op.attach(c);
    return std::shared_ptr<void>();
  };
  const auto show = [](web::Page* page) {
    if (!page) {
      std::cerr << "fluvert --headless: no web page (--web ADDRESS:PORT, or \"address =\" in "
                   "[web] of fluvert.ini): the column is loaded and stopped, and nothing here "
                   "can start it\n";
      return;
    }
    for (std::string shown : page->urls()) {
      // The token stays in its file, not in the service's log.
      if (const auto at = shown.find("?token="); at != std::string::npos)
        shown = shown.substr(0, at) + "?token=... (web.token beside mytunes.log)";
      std::cerr << "web page: " << shown << "\n";
    }
  };
  return run(app, options, user_folder, op, face, build, show);
}

int run_window(int argc, char** argv, const CommandLine& options, const std::string& user_folder) {
  QApplication app(argc, argv);
  app.setStyle(new window::LaterIconsStyle(QStyleFactory::create(app.style()->name())));
  // Qt puts the C library into the user's locale; the core converts numbers
  // with the operator's separator itself and needs the C library's "C" form.
  std::setlocale(LC_NUMERIC, "C");
  window::QtOperator op;
#if defined(_WIN32)
  window::PlaySoundAlarm sound;
#else
  // Loaded at the first sound; a module that cannot be had is said on
  // standard error and in the journal, once.
  Core* journal_of = nullptr;
  window::LoadedSound sound(window::LoadedSound::installed_candidates(),
                            [&journal_of](const std::string& why) {
                              std::cerr << why << "\n";
                              if (journal_of) journal_of->note("sound", why);
                            });
#endif
  window::MainWindow* win = nullptr;
  Face face;
  face.context = &app;
  face.act = [&win](const Handler& h) { win->act(h); };
  face.end = [&face, &op, &win] {
    face.ending = true;
    op.close_messages();
    if (win) win->close();
    QCoreApplication::quit();
  };
  const auto build = [&](Core& c) {
#if !defined(_WIN32)
    journal_of = &c;
#endif
    auto w = std::make_shared<window::MainWindow>(c, &sound);
    win = w.get();
    op.set_window(win);
    return std::shared_ptr<void>(w);
  };
  const auto show = [&win, &face](web::Page* page) {
    if (page) page->add_menu_item(*win);
    if (!face.ending) win->show();
  };
  return run(app, options, user_folder, op, face, build, show);
}

}  // namespace

int main(int argc, char** argv) {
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
  if (parsed.options.notify_test) {
    std::optional<notify::Config> notify_config;
    try {
      const std::string ini =
          parsed.options.mqtt_config.empty() ? "fluvert.ini" : parsed.options.mqtt_config;
      notify_config = notify::load_config(ini);
    } catch (const ControlError& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    if (!notify_config) {
      std::cerr << "fluvert.ini: no [notify] section\n";
      return 1;
    }
    std::vector<std::string> report;
    const bool all = notify::send_test_message(*notify_config, *notify::make_curl_http(), report);
    for (const std::string& line : report) std::cout << line << "\n";
    return all ? 0 : 1;
  }
  return parsed.options.headless ? run_headless(argc, argv, parsed.options, user_folder)
                                 : run_window(argc, argv, parsed.options, user_folder);
}

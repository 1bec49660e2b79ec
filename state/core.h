// The controller's core: the control state plus the seams to the world. Every
// procedure and event handler of the controller is a plain function taking
// the core (vkl(core), Timer1_tick(core), V_change(core, 3), ...); the window
// and the tests call them. What the timers and bars run is bound by
// bind_handlers() (control/handlers.h) right after construction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state/control_state.h"
#include "state/numbers.h"
#include "state/plugins.h"
#include "state/port_writer.h"
#include "state/run_tally.h"
#include "state/run_phases.h"
#include "state/seams.h"

namespace fluvert {

// Result of a take-off block of the tick.
enum class BlockResult { Continue, GoToSupervision };
// Result of the supervision.
enum class SupervisionResult { Done, Stopped };

// Something that happened to the column, for the run journal.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(const std::string& kind, const std::string& text) = 0;
};

struct Seams {
  TimerHost* timers = nullptr;
  PortWriter* port_first = nullptr;   // dlportio.dll / the ppdev device
  PortWriter* port_second = nullptr;  // inpout32.dll / direct port I/O
  Operator* op = nullptr;
  ProcessStarter* starter = nullptr;
  NumberFormat fmt;
  std::string settings_path = "mytunes.log";
};

class Core {
 public:
  explicit Core(const Seams& seams);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  ControlState s;
  NumberFormat fmt;
  PortWriter* port_first;
  PortWriter* port_second;
  Operator& op;
  ProcessStarter& starter;
  EventSink* events = nullptr;
  std::string settings_path;

  // True while a Timer1 tick runs; a tick that arrives meanwhile (a timer event
  // delivered while a port message box is open) is dropped.
  bool in_tick = false;
  // Timer1 events so far, also those dropped for a tick still running: the
  // chart takes one sample per control tick.
  std::uint64_t ticks = 0;
  // True while a port message box is open; further port messages are not
  // stacked on top of it.
  bool message_open = false;
  // True once this start has said why no port writer reaches the port.
  bool port_diagnosed = false;
  // True while the load routine or the settings re-read holds the settings file
  // open for reading: an apply then cannot write it.
  bool settings_file_reading = false;

  // Shorthands for the two conversions with the operator's format.
  double num(const std::string& text) const { return locale_number(text, fmt); }
  std::string text(double value) const { return format_number(value, fmt); }

  void note(const std::string& kind, const std::string& text) {
    if (events) events->event(kind, text);
  }

  // The timer host's clock; 0 without a host.
  long long now_ms() const { return timers ? timers->now_ms() : 0; }
  TimerHost* timers;

  // Observers of the status snapshot and further outputs of the pin register,
  // in the order they were added; the core does not own them.
  void add_observer(StatusObserver* o) { observers.push_back(o); }
  void add_output(Output* o) { outputs.push_back(o); }
  void remove_observer(StatusObserver* o) { std::erase(observers, o); }
  std::vector<StatusObserver*> observers;
  std::vector<Output*> outputs;

  // Times of the run for the snapshot (host clock, -1 for none yet).
  long long run_started_ms = -1;
  long long stopped_at_ms = -1;
  // The log time stamp the snapshot saw last and when it moved.
  std::string seen_log_time;
  long long log_time_moved_ms = -1;
  std::uint64_t status_sequence = 0;
  // What made this tick's reading stale while the log's time stamp moved:
  // one line per row that reads 0 ("Датчик 2 (Насадка) показывает 0"), empty
  // when the time stamp stood still, the log could not be read or nothing
  // read 0. Set by the staleness bookkeeping; the watchdog stops with it in
  // place of the logger's reason, so the operator looks at the sensor.
  std::string stale_readings;
  // The description of this tick's failed log read, empty once a read works:
  // the readings on show are then those of an older line. A stop in such a
  // tick carries it behind its reason.
  std::string log_read_error;
  // The parameters panel's numbers kept as text (peregrev_def, net_vodi_def,
  // time3_def, ...) as last taken, by their line in the settings file: what
  // a text that is no number falls back to when "Применить" refuses it.
  std::map<int, std::string> panel_numbers_in_force;
  // Messages of the tick's settings re-read (a value refused) that must
  // outlive the take-off block, which writes News after it: the tick puts
  // them behind News once the block is done.
  std::vector<std::string> held_news;
  // The run's tally, and the summary of the run that ended last (empty
  // while a run goes on and before the first stop).
  RunTally tally;
  std::string run_summary;
  // Observers and outputs whose failure has been reported and not yet mended.
  std::vector<const void*> failed_plugins;

  // The run phases and the learned set point (off unless fluvert.ini turns
  // them on), and the barometer they correct for; the core does not own it.
  RunPhases phases;
  PressureSource* barometer = nullptr;
};

}  // namespace fluvert

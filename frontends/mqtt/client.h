// The connection to the broker, on a thread of its own: it connects,
// reconnects with a growing wait, and hands what happens to a handler. The
// event thread only ever publishes, which queues the message, wakes the
// thread and returns; no call here waits on the network. The thread sleeps on
// the socket and a wake-up pipe: an idle connection costs a wake-up a few
// times per keepalive period, and whatever the handler's clock asks for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/mqtt/config.h"
#include "frontends/mqtt/messages.h"

struct mosquitto;
struct mosquitto_message;

namespace fluvert::mqtt {

// Called on the client's thread.
class ClientHandler {
 public:
  virtual ~ClientHandler() = default;
  // The broker took the connection: a new session, with nothing retained
  // from the last one, to be told everything again.
  virtual void connected() = 0;
  // A connection attempt failed or the connection ended, with why.
  virtual void lost(const std::string& why) = 0;
  // The broker refused the connection (credentials, client id).
  virtual void refused(const std::string& why) = 0;
  virtual void message(const std::string& topic, const std::string& payload, bool retained) = 0;
  // The message with this id has been delivered (QoS 1: acknowledged).
  virtual void published(int mid) = 0;
  // The broker has dropped sessions soon after taking them, again and again:
  // what a broker does when another client connects with the same id.
  virtual void dropped_soon() {}
  // Called on every pass of the network loop while connected (after every
  // packet, every message handed over, every keepalive), and when idle_due()
  // has run out: for work that is due by the clock. Must return at once.
  virtual void idle() {}
  // How long the network loop may sleep, with nothing from the broker and
  // nothing handed over, before idle() has work. Asked before every sleep.
  virtual std::chrono::milliseconds idle_due() { return std::chrono::hours(1); }
};

struct Backoff {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{60000};
  // A session the broker dropped sooner than this after taking it does not
  // start the waits from the first again: two clients with one id would
  // otherwise throw each other off every second.
  std::chrono::milliseconds steady{10000};
};

class Client {
 public:
  // Connects with a last will of "offline", retained, on the status topic.
  Client(Config config, ClientHandler& handler, Backoff backoff = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void start();
  // Publishes on the current connection; returns the message id, or nothing
  // when there is no connection (the message is dropped, never queued for a
  // later one).
  std::optional<int> publish(const Message& m);
  bool subscribe(const std::string& topic);
  // Sends last, in order, ends the connection cleanly (so the broker does
  // not publish the will) and ends the thread.
  void stop(const std::vector<Message>& last);

 private:
  void run();
  // One session's traffic until it ends (why) or a clean stop has let the
  // last messages out.
  int serve(mosquitto* m);
  // Wakes serve() out of its sleep: a message or a stop was handed over.
  void wake_loop();
  mosquitto* new_session(int& rc);
  void end_session(mosquitto* m);
  void wait(std::chrono::milliseconds d);

  static void on_connect(mosquitto*, void* self, int rc);
  static void on_disconnect(mosquitto*, void* self, int rc);
  static void on_message(mosquitto*, void* self, const mosquitto_message* msg);
  static void on_publish(mosquitto*, void* self, int mid);

  const Config config_;
  ClientHandler& handler_;
  const Backoff backoff_;

  std::mutex mu_;  // guards session_ and connected_; never held while calling the handler
  std::condition_variable wake_;
  std::condition_variable last_taken_;  // stop(): a last message was acknowledged
  std::vector<int> last_mids_;          // stop()'s messages the broker has not yet taken
  mosquitto* session_ = nullptr;
  bool connected_ = false;
  bool disconnect_sent_ = false;
  // Client thread only: the current session was taken by the broker, and when.
  bool accepted_ = false;
  std::chrono::steady_clock::time_point accepted_at_;
  int dropped_soon_ = 0;  // sessions in a row the broker dropped soon after taking them
  std::atomic<bool> stopping_{false};
  // The wake-up pipe serve() sleeps on beside the socket (-1: none could be
  // made, and serve() looks again every few hundred milliseconds), and
  // whether a byte is already in it.
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> wake_pending_{false};
  std::thread thread_;
};

}  // namespace fluvert::mqtt

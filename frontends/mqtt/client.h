// The connection to the broker, on a thread of its own: it connects,
// reconnects with a growing wait, and hands what happens to a handler. No
// call here waits on the network. A publish writes the message to the socket
// at once, without blocking, from the caller's thread; only what the socket
// did not take (and the disconnect) is left to the client's thread, which is
// woken for it. The thread sleeps on the socket and a wake-up pipe: an idle
// connection costs a wake-up a few times per keepalive period, and whatever
// the handler's clock asks for, or its alarm, which any thread can move
// without waking it. A caller that reads the broker's acknowledgements
// itself as it publishes the next message is not woken for them either.
// (On Windows the library's own loop on the thread writes every message.)
//
// It speaks MQTT 5 and subscribes with "no local": the broker does not send
// the client back what it published itself, so a state published on a topic
// it also listens to costs no wake-up for its echo. A broker that answers
// "unsupported protocol version" is spoken to in MQTT 3.1.1 from then on,
// where every message of ours comes back on the topics we subscribe to.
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
  // The message with this id has been delivered (QoS 1: acknowledged; QoS 0:
  // written out), unless publish() already said it had left.
  virtual void published(int mid) = 0;
  // The broker has dropped sessions soon after taking them, again and again:
  // what a broker does when another client connects with the same id.
  virtual void dropped_soon() {}
  // The broker does not speak MQTT 5: this connection and every later one
  // are made with 3.1.1, where the broker sends back what we publish on the
  // topics we subscribe to. Told once.
  virtual void older_protocol() {}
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

  // A message handed to the connection: its id, and whether it has left
  // already (a QoS 0 message written out whole, of which published() will
  // not be told).
  struct Handed {
    int mid = 0;
    bool left = false;
  };

  void start();
  // Publishes on the current connection; returns the message, or nothing
  // when there is no connection (the message is dropped, never queued for a
  // later one).
  std::optional<Handed> publish(const Message& m);
  // Several messages of one event, in order, handed over and written out
  // together. False when there is no connection.
  bool publish_all(const std::vector<Message>& messages);
  bool subscribe(const std::string& topic);
  // From any thread: idle() is to run at `at` (or when the connection is
  // next made, if it is down then), unless alarm_at is called again first.
  // Moving the time wakes nobody. False where the client has no such clock
  // (on Windows, or when the system gave none): idle_due() must say it.
  bool alarm_at(std::chrono::steady_clock::time_point at);
  bool has_alarm() const { return alarm_ >= 0; }
  // Before start(): the caller asks for the broker's acknowledgements of
  // its messages with acknowledged() as it hands over the next, and the
  // client's thread is no longer woken by them alone (only without TLS,
  // where the socket's bytes are the packets; on Windows it always is).
  void ask_acknowledgements() { quiet_ = !config_.tls; }
  // Whether the broker has acknowledged mid, a QoS 1 message publish()
  // handed over; what the broker sent meanwhile is read on the caller's
  // thread. When it has not, published() tells it the moment it comes.
  bool acknowledged(int mid);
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
  // With mu_ held: writes what is queued, as far as the socket takes it
  // without blocking, and wakes the loop for the rest and for the handler's
  // events the writing raised. mid: a message whose leaving is the caller's
  // to know; true when it left.
  bool write_now(int mid);
  // The handler's events the library raised, taken with mu_ held and
  // delivered without it, in order.
  void deliver();
  mosquitto* new_session(int& rc);
  void end_session(mosquitto* m);
  // With mu_ held: how few bytes the socket must hold to wake the client's
  // thread, as quiet_, quiet_bytes_ and awaited_ say.
  void set_low_water();
  void wait(std::chrono::milliseconds d);

  static void on_connect(mosquitto*, void* self, int rc);
  static void on_disconnect(mosquitto*, void* self, int rc);
  static void on_message(mosquitto*, void* self, const mosquitto_message* msg);
  static void on_publish(mosquitto*, void* self, int mid);
  // In a callback: mu_, unless the library is only ever called with it held.
  std::unique_lock<std::mutex> hold_in_callback();

  // What the library told, for the handler.
  struct Event {
    enum Kind { Connected, Refused, Message, Published } kind;
    std::string topic;  // Refused: why
    std::string payload;
    bool retained = false;
    int mid = 0;
  };

  const Config config_;
  ClientHandler& handler_;
  const Backoff backoff_;

  // Guards session_, connected_ and what follows; held across every call of
  // the library on a session (but the first connect and the last destroy),
  // so that the library is only ever in one thread at a time; never held
  // while calling the handler or sleeping.
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable last_taken_;  // stop(): a last message was acknowledged
  std::vector<int> last_mids_;          // stop()'s messages the broker has not yet taken
  mosquitto* session_ = nullptr;
  bool connected_ = false;
  bool disconnect_sent_ = false;
  std::vector<Event> events_;
  std::string write_failed_;  // why a call on the caller's thread ended the connection
  // publish()'s messages whose delivery published() is to tell (those of
  // publish_all() and stop() are nobody's to know).
  std::vector<int> handed_;
  // The caller reads acknowledgements itself (acknowledged()): the socket
  // does not wake the client's thread for fewer bytes than the shortest
  // message on a subscribed topic (quiet_bytes_; before any subscription
  // kQuietMost), unless the caller waits for a message's acknowledgement
  // (awaited_). PUBACKs (4 or 5 bytes) and the PINGRESP (2) lie unread.
  static constexpr int kQuietMost = 64;
  bool quiet_ = false;
  int quiet_bytes_ = kQuietMost;
  int awaited_ = -1;
  int low_water_ = 1;  // what the socket has now
  // MQTT 5 until a broker has said it does not speak it.
  std::atomic<bool> v5_{true};
  // Client thread only: the current session was refused for its protocol
  // version; the current session was taken by the broker, and when.
  bool older_protocol_ = false;
  bool accepted_ = false;
  std::chrono::steady_clock::time_point accepted_at_;
  int dropped_soon_ = 0;  // sessions in a row the broker dropped soon after taking them
  std::atomic<bool> stopping_{false};
  // The wake-up pipe serve() sleeps on beside the socket (-1: none could be
  // made, and serve() looks again every few hundred milliseconds), and
  // whether a byte is already in it.
  int wake_read_ = -1;
  int wake_write_ = -1;
  int alarm_ = -1;  // alarm_at's timer, which serve() sleeps on too
  std::atomic<bool> wake_pending_{false};
  std::thread thread_;
};

}  // namespace fluvert::mqtt

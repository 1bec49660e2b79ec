// The MQTT client's library, opened when MQTT is first used instead of at
// every start: libmosquitto brings OpenSSL's libssl and libcrypto with it,
// and most columns run without a broker. Each of the functions the client
// calls is defined here under its own name and hands the call on to the
// system's libmosquitto.so.1, looked up by name at its first call (the
// header gives the types). The program is linked with --as-needed, so with
// every call answered here it no longer names libmosquitto at all.
//
// When the library cannot be opened, every call fails as the library
// itself fails (no session, an error code), and the text of any error says
// why, so the operator reads it where a broker that cannot be reached is
// reported.
#include <dlfcn.h>
#include <mosquitto.h>

#include <cerrno>
#include <string>

namespace {

constexpr const char* kLibrary = "libmosquitto.so.1";

struct Library {
  void* handle = nullptr;
  std::string error;  // why it cannot be had; empty when it can
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    // Kept open to the end: sessions live in it.
    l.handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      const char* why = dlerror();
      l.error = std::string("libmosquitto cannot be loaded (") + (why ? why : kLibrary) +
                "): install the Debian package libmosquitto1";
    }
    return l;
  }();
  return lib;
}

template <typename F>
F find(const char* name) {
  const Library& l = library();
  return l.handle ? reinterpret_cast<F>(dlsym(l.handle, name)) : nullptr;
}

// The text for an error when the library, or a function of it, is missing.
const char* missing() {
  const Library& l = library();
  return l.handle ? "libmosquitto lacks a function the MQTT client calls" : l.error.c_str();
}

// An int call that cannot be made: the library's own "not supported".
constexpr int kCannot = MOSQ_ERR_NOT_SUPPORTED;

}  // namespace

#define FLUVERT_REAL(name) static const auto real = find<decltype(&::name)>(#name)

extern "C" {

int mosquitto_lib_init(void) {
  FLUVERT_REAL(mosquitto_lib_init);
  return real ? real() : kCannot;
}

const char* mosquitto_strerror(int rc) {
  FLUVERT_REAL(mosquitto_strerror);
  return real ? real(rc) : missing();
}

const char* mosquitto_connack_string(int code) {
  FLUVERT_REAL(mosquitto_connack_string);
  return real ? real(code) : missing();
}

const char* mosquitto_reason_string(int code) {
  FLUVERT_REAL(mosquitto_reason_string);
  return real ? real(code) : missing();
}

int mosquitto_pub_topic_check(const char* topic) {
  FLUVERT_REAL(mosquitto_pub_topic_check);
  // Without the library the topic is left unchecked: nothing can be
  // published to it, and the client says why.
  return real ? real(topic) : MOSQ_ERR_SUCCESS;
}

struct mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj) {
  FLUVERT_REAL(mosquitto_new);
  if (!real) {
    errno = ENOSYS;
    return nullptr;
  }
  return real(id, clean_session, obj);
}

void mosquitto_destroy(struct mosquitto* m) {
  FLUVERT_REAL(mosquitto_destroy);
  if (real) real(m);
}

int mosquitto_threaded_set(struct mosquitto* m, bool threaded) {
  FLUVERT_REAL(mosquitto_threaded_set);
  return real ? real(m, threaded) : kCannot;
}

int mosquitto_int_option(struct mosquitto* m, enum mosq_opt_t option, int value) {
  FLUVERT_REAL(mosquitto_int_option);
  return real ? real(m, option, value) : kCannot;
}

int mosquitto_will_set(struct mosquitto* m, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain) {
  FLUVERT_REAL(mosquitto_will_set);
  return real ? real(m, topic, payloadlen, payload, qos, retain) : kCannot;
}

int mosquitto_username_pw_set(struct mosquitto* m, const char* username, const char* password) {
  FLUVERT_REAL(mosquitto_username_pw_set);
  return real ? real(m, username, password) : kCannot;
}

int mosquitto_tls_set(struct mosquitto* m, const char* cafile, const char* capath,
                      const char* certfile, const char* keyfile,
                      int (*pw_callback)(char* buf, int size, int rwflag, void* userdata)) {
  FLUVERT_REAL(mosquitto_tls_set);
  return real ? real(m, cafile, capath, certfile, keyfile, pw_callback) : kCannot;
}

void mosquitto_connect_callback_set(struct mosquitto* m,
                                    void (*on_connect)(struct mosquitto*, void*, int)) {
  FLUVERT_REAL(mosquitto_connect_callback_set);
  if (real) real(m, on_connect);
}

void mosquitto_disconnect_callback_set(struct mosquitto* m,
                                       void (*on_disconnect)(struct mosquitto*, void*, int)) {
  FLUVERT_REAL(mosquitto_disconnect_callback_set);
  if (real) real(m, on_disconnect);
}

void mosquitto_message_callback_set(struct mosquitto* m,
                                    void (*on_message)(struct mosquitto*, void*,
                                                       const struct mosquitto_message*)) {
  FLUVERT_REAL(mosquitto_message_callback_set);
  if (real) real(m, on_message);
}

void mosquitto_publish_callback_set(struct mosquitto* m,
                                    void (*on_publish)(struct mosquitto*, void*, int)) {
  FLUVERT_REAL(mosquitto_publish_callback_set);
  if (real) real(m, on_publish);
}

int mosquitto_connect_async(struct mosquitto* m, const char* host, int port, int keepalive) {
  FLUVERT_REAL(mosquitto_connect_async);
  return real ? real(m, host, port, keepalive) : kCannot;
}

int mosquitto_disconnect(struct mosquitto* m) {
  FLUVERT_REAL(mosquitto_disconnect);
  return real ? real(m) : kCannot;
}

int mosquitto_publish(struct mosquitto* m, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
  FLUVERT_REAL(mosquitto_publish);
  return real ? real(m, mid, topic, payloadlen, payload, qos, retain) : kCannot;
}

int mosquitto_subscribe(struct mosquitto* m, int* mid, const char* sub, int qos) {
  FLUVERT_REAL(mosquitto_subscribe);
  return real ? real(m, mid, sub, qos) : kCannot;
}

int mosquitto_subscribe_v5(struct mosquitto* m, int* mid, const char* sub, int qos, int options,
                           const mosquitto_property* properties) {
  FLUVERT_REAL(mosquitto_subscribe_v5);
  return real ? real(m, mid, sub, qos, options, properties) : kCannot;
}

int mosquitto_loop(struct mosquitto* m, int timeout, int max_packets) {
  FLUVERT_REAL(mosquitto_loop);
  return real ? real(m, timeout, max_packets) : kCannot;
}

int mosquitto_loop_read(struct mosquitto* m, int max_packets) {
  FLUVERT_REAL(mosquitto_loop_read);
  return real ? real(m, max_packets) : kCannot;
}

int mosquitto_loop_write(struct mosquitto* m, int max_packets) {
  FLUVERT_REAL(mosquitto_loop_write);
  return real ? real(m, max_packets) : kCannot;
}

int mosquitto_loop_misc(struct mosquitto* m) {
  FLUVERT_REAL(mosquitto_loop_misc);
  return real ? real(m) : kCannot;
}

int mosquitto_socket(struct mosquitto* m) {
  FLUVERT_REAL(mosquitto_socket);
  return real ? real(m) : -1;
}

bool mosquitto_want_write(struct mosquitto* m) {
  FLUVERT_REAL(mosquitto_want_write);
  return real ? real(m) : false;
}

}  // extern "C"

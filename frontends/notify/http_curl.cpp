// The network of the alerts, on libcurl: one easy handle, kept, so that a
// connection to the service is reused from message to message.
//
// On Linux the system's libcurl is not linked: it and its chain of TLS,
// LDAP, SSH and Kerberos libraries would be loaded at every start, and most
// columns send no alert at all. It is opened with dlopen when the first
// alert goes out, and the few functions the sender calls are looked up by
// name; the header gives their types and the option numbers. A library that
// cannot be opened is that message's error, which the operator reads as any
// other failed send. On Windows libcurl is linked statically.
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frontends/notify/services.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace fluvert::notify {

namespace {

// An answer is a line of JSON; more than this is not read.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// The calls the sender makes, as the library has them.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why the library could not be had; empty when it can
};

#if defined(_WIN32)
CurlApi load_api(const std::string&) {
  CurlApi api;
  api.global_init = &curl_global_init;
  api.easy_init = &curl_easy_init;
  api.easy_cleanup = &curl_easy_cleanup;
  api.easy_reset = &curl_easy_reset;
  api.easy_setopt = &curl_easy_setopt;
  api.easy_perform = &curl_easy_perform;
  api.easy_getinfo = &curl_easy_getinfo;
  api.easy_strerror = &curl_easy_strerror;
  api.slist_append = &curl_slist_append;
  api.slist_free_all = &curl_slist_free_all;
  return api;
}
#else
template <typename F>
bool find(void* library, const char* name, F& f, std::string& error) {
  f = reinterpret_cast<F>(dlsym(library, name));
  if (!f && error.empty()) error = std::string("libcurl has no ") + name;
  return f != nullptr;
}

CurlApi load_api(const std::string& library) {
  CurlApi api;
  // Kept open to the end: curl's global state lives in it.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    api.error = "libcurl cannot be loaded (" + std::string(why ? why : library) +
                "): install the Debian package libcurl4";
    return api;
  }
  std::string& e = api.error;
  find(handle, "curl_global_init", api.global_init, e);
  find(handle, "curl_easy_init", api.easy_init, e);
  find(handle, "curl_easy_cleanup", api.easy_cleanup, e);
  find(handle, "curl_easy_reset", api.easy_reset, e);
  find(handle, "curl_easy_setopt", api.easy_setopt, e);
  find(handle, "curl_easy_perform", api.easy_perform, e);
  find(handle, "curl_easy_getinfo", api.easy_getinfo, e);
  find(handle, "curl_easy_strerror", api.easy_strerror, e);
  find(handle, "curl_slist_append", api.slist_append, e);
  find(handle, "curl_slist_free_all", api.slist_free_all, e);
  if (!e.empty()) {
    e += " (" + library + ")";
    dlclose(handle);
  }
  return api;
}
#endif

// The library of a name, opened and set up once for the whole program.
const CurlApi& api_of(const std::string& library) {
  static std::mutex mu;
  static std::vector<std::pair<std::string, std::unique_ptr<CurlApi>>> loaded;
  std::lock_guard lock(mu);
  for (const auto& [name, api] : loaded)
    if (name == library) return *api;
  auto api = std::make_unique<CurlApi>(load_api(library));
  if (api->error.empty() && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    api->error = "libcurl cannot be set up (curl_global_init)";
  loaded.emplace_back(library, std::move(api));
  return *loaded.back().second;
}

std::size_t gather(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t bytes = size * n;
  if (body->size() < kMaxAnswerBytes)
    body->append(data, std::min(bytes, kMaxAnswerBytes - body->size()));
  return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* aborted = static_cast<const std::function<bool()>*>(user);
  return (*aborted && (*aborted)()) ? 1 : 0;
}

class CurlHttp : public Http {
 public:
  explicit CurlHttp(std::string library) : library_(std::move(library)) {}
  ~CurlHttp() override {
    if (curl_) api_->easy_cleanup(curl_);
  }

  Response post(const Request& r, std::chrono::milliseconds timeout,
                const std::function<bool()>& aborted) override {
    Response out;
    if (!api_) {
      api_ = &api_of(library_);
      if (api_->error.empty()) curl_ = api_->easy_init();
    }
    if (!api_->error.empty()) {
      out.error = api_->error;
      return out;
    }
    if (!curl_) {
      out.error = "libcurl";
      return out;
    }
    const CurlApi& c = *api_;
    c.easy_reset(curl_);
    curl_slist* headers = nullptr;
    for (const std::string& h : r.headers) headers = c.slist_append(headers, h.c_str());
    // A body is sent at once, without waiting for a "100 Continue".
    headers = c.slist_append(headers, "Expect:");
    char error[CURL_ERROR_SIZE] = "";
    c.easy_setopt(curl_, CURLOPT_URL, r.url.c_str());
    // Only the web's two protocols, and no redirect to elsewhere.
    c.easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    c.easy_setopt(curl_, CURLOPT_POSTFIELDS, r.body.data());
    c.easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    c.easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    c.easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                  static_cast<long>(std::min<long long>(timeout.count(), 5000)));
    // The callbacks go through the variadic setopt as plain function pointers.
    curl_write_callback write = gather;
    curl_xferinfo_callback info = progress;
    c.easy_setopt(curl_, CURLOPT_WRITEFUNCTION, write);
    c.easy_setopt(curl_, CURLOPT_WRITEDATA, &out.body);
    c.easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, info);
    c.easy_setopt(curl_, CURLOPT_XFERINFODATA, &aborted);
    c.easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = c.easy_perform(curl_);
    if (rc == CURLE_OK) {
      c.easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &out.status);
    } else {
      out.error = error[0] ? error : c.easy_strerror(rc);
    }
    c.slist_free_all(headers);
    return out;
  }

 private:
  std::string library_;
  const CurlApi* api_ = nullptr;  // looked up at the first message
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<Http> make_curl_http(const std::string& library) {
  return std::make_unique<CurlHttp>(library);
}

}  // namespace fluvert::notify

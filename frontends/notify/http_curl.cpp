// The network of the alerts, on libcurl: one easy handle, kept, so that a
// connection to the service is reused from message to message.
#include <curl/curl.h>

#include <mutex>

#include "frontends/notify/services.h"

namespace fluvert::notify {

namespace {

// An answer is a line of JSON; more than this is not read.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
  CurlHttp() {
    global_init();
    curl_ = curl_easy_init();
  }
  ~CurlHttp() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  Response post(const Request& r, std::chrono::milliseconds timeout,
                const std::function<bool()>& aborted) override {
    Response out;
    if (!curl_) {
      out.error = "libcurl";
      return out;
    }
    curl_easy_reset(curl_);
    curl_slist* headers = nullptr;
    for (const std::string& h : r.headers) headers = curl_slist_append(headers, h.c_str());
    // A body is sent at once, without waiting for a "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl_, CURLOPT_URL, r.url.c_str());
    // Only the web's two protocols, and no redirect to elsewhere.
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long long>(timeout.count(), 5000)));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, gather);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &aborted);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl_);
    if (rc == CURLE_OK) {
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &out.status);
    } else {
      out.error = error[0] ? error : curl_easy_strerror(rc);
    }
    curl_slist_free_all(headers);
    return out;
  }

 private:
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<Http> make_curl_http() { return std::make_unique<CurlHttp>(); }

}  // namespace fluvert::notify

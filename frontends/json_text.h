// JSON written straight into its text, for the messages that go out after
// every event: byte for byte as nlohmann's dump(-1, ' ', false, replace)
// writes the same object. The caller writes an object's members in the
// order of their keys (a std::map's, as the tree dumps them); there are no
// spaces, numbers come out as its serializer writes them, texts escaped as
// it escapes them (a text that is not valid UTF-8 is left to it, which
// replaces the bad bytes).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "state/status.h"

namespace fluvert::json_text {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // Members: key() before each value, in the order of the keys.
  Writer& open() { return put('{'); }
  Writer& close() {
    out_ += '}';
    first_ = false;
    return *this;
  }
  Writer& open_array() { return put('['); }
  Writer& close_array() {
    out_ += ']';
    first_ = false;
    return *this;
  }
  template <std::size_t N>
  Writer& key(const char (&k)[N]) {
    if (!first_) out_ += ',';
    out_ += '"';
    out_.append(k, N - 1);
    out_.append("\":", 2);
    first_ = true;  // the value that follows takes no comma
    return *this;
  }

  // A key known only at run time, escaped as a text is.
  Writer& key(std::string_view k) {
    text(k);
    out_ += ':';
    first_ = true;
    return *this;
  }

  Writer& null() { return raw("null"); }
  // A value written before by a Writer of its own, as it stands.
  Writer& written(std::string_view json) { return raw(json); }
  Writer& boolean(bool v) { return raw(v ? "true" : "false"); }
  template <class Integer>
  Writer& integer(Integer v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  Writer& number(double v) {
    if (!std::isfinite(v)) return null();
    // The serializer's own shortest form, which it writes for a double.
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    return raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }
  Writer& number(const std::optional<double>& v) { return v ? number(*v) : null(); }
  Writer& text(std::string_view s) {
    if (!valid_utf8(s))
      return raw(nlohmann::json(std::string(s))
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    comma();
    out_ += '"';
    // The serializer's escapes: the short ones where JSON has them, \u00xx
    // for the other control characters, every other byte as it is.
    std::size_t from = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
      const auto c = static_cast<unsigned char>(s[k]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s.data() + from, k - from);
      from = k + 1;
      switch (c) {
        case '"':
          out_.append("\\\"", 2);
          break;
        case '\\':
          out_.append("\\\\", 2);
          break;
        case '\b':
          out_.append("\\b", 2);
          break;
        case '\f':
          out_.append("\\f", 2);
          break;
        case '\n':
          out_.append("\\n", 2);
          break;
        case '\r':
          out_.append("\\r", 2);
          break;
        case '\t':
          out_.append("\\t", 2);
          break;
        default: {
          const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(u, sizeof u);
        }
      }
    }
    out_.append(s.data() + from, s.size() - from);
    out_ += '"';
    first_ = false;
    return *this;
  }
  // A colour as "#rrggbb".
  Writer& colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const char c[] = {'"',          '#',          kHex[r >> 4], kHex[r & 15], kHex[g >> 4],
                      kHex[g & 15], kHex[b >> 4], kHex[b & 15], '"'};
    return raw(std::string_view(c, sizeof c));
  }

 private:
  Writer& put(char c) {
    comma();
    out_ += c;
    first_ = true;
    return *this;
  }
  Writer& raw(std::string_view v) {
    comma();
    out_ += v;
    first_ = false;
    return *this;
  }
  void comma() {
    if (!first_) out_ += ',';
  }
  // Valid UTF-8: no overlong form, no surrogate, nothing past U+10FFFF. The
  // serializer replaces what is not; that is left to it.
  static bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto cont = [&](const unsigned char* q, unsigned char lo = 0x80,
                          unsigned char hi = 0xBF) { return q < end && *q >= lo && *q <= hi; };
    while (p < end) {
      const unsigned char c = *p;
      if (c < 0x80) {
        ++p;
      } else if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(p + 1)) return false;
        p += 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        if (!cont(p + 1, lo, hi) || !cont(p + 2)) return false;
        p += 3;
      } else if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        if (!cont(p + 1, lo, hi) || !cont(p + 2) || !cont(p + 3)) return false;
        p += 4;
      } else {
        return false;
      }
    }
    return true;
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string& out_;
  bool first_ = true;
};

// The barometer's object, the same in the MQTT state and the page's status.
inline void pressure(Writer& w, const PressureStatus& pr) {
  w.open().key("correction_c").number(pr.correction_c);
  w.key("hpa").number(pr.hpa).key("known").boolean(pr.known);
  w.key("source").text(pr.source).key("stopped").boolean(pr.stopped);
  w.key("text").text(pr.text).close();
}

// What a message after each event seldom changes, kept with its JSON from
// one message to the next.
class KeptText {
 public:
  // The text's JSON, written anew only when it changed.
  const std::string& json(const std::string& text) {
    if (!valid_ || text != text_) {
      text_ = text;
      json_.clear();
      Writer(json_).text(text_);
      valid_ = true;
    }
    return json_;
  }

 private:
  bool valid_ = false;
  std::string text_, json_;
};

class KeptRow {
 public:
  // The row's JSON as write(Writer&, row) writes it, written anew only when
  // a field changed (identical(): the numbers to the bit).
  template <class Write>
  const std::string& json(const RowStatus& r, Write write) {
    if (!valid_ || !identical(row_, r)) {
      row_ = r;
      json_.clear();
      Writer w(json_);
      write(w, row_);
      valid_ = true;
    }
    return json_;
  }

 private:
  bool valid_ = false;
  RowStatus row_;
  std::string json_;
};

}  // namespace fluvert::json_text

// The kinds of field the control state is made of: bar values, check boxes,
// labels, colours and control arrays indexed the way the window shows them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace fluvert {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The resting colour of the activity indicator: the system colour of menus.
// The window layer paints it with the platform's own menu colour.
inline constexpr Rgb kSystemMenuColour{240, 240, 240};

// The value of a vertical scroll bar. A value outside the bar's two ends is
// refused and the old value kept; loading relies on that. A change that
// really changes the value runs the bar's change handler.
class Bar {
 public:
  Bar(int min, int max, int value) : min_(min), max_(max), value_(value) {}

  int value() const { return value_; }
  int min() const { return min_; }
  int max() const { return max_; }

  // Returns false when the value lies outside the bar and was refused.
  bool set(long long v) {
    if (v < min_ || v > max_) return false;
    if (v == value_) return true;
    value_ = static_cast<int>(v);
    if (on_change) on_change();
    return true;
  }

  bool enabled = true;
  std::function<void()> on_change;

 private:
  int min_, max_, value_;
};

// A check box: 0 clear, 1 checked; loading also accepts 2 (greyed).
class CheckBox {
 public:
  explicit CheckBox(int value) : value_(value) {}
  int value() const { return value_; }
  bool checked() const { return value_ == 1; }
  bool set(long long v) {
    if (v < 0 || v > 2) return false;
    value_ = static_cast<int>(v);
    return true;
  }
  bool enabled = true;

 private:
  int value_;
};

// A label or bordered label: caption, enabled flag and colours.
struct Label {
  std::string text;
  bool enabled = true;
  Rgb back{255, 255, 255};
  Rgb fore{0, 0, 0};
};

// A control array indexed as the window indexes it, from First to Last.
template <int First, int Last, class T>
class Indexed {
 public:
  static constexpr int first = First;
  static constexpr int last = Last;

  Indexed() = default;
  explicit Indexed(const T& fill) { items_.fill(fill); }
  template <class... Args>
  explicit Indexed(std::in_place_t, Args&&... args) : items_{std::forward<Args>(args)...} {}

  T& operator()(int i) { return items_.at(check(i)); }
  const T& operator()(int i) const { return items_.at(check(i)); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  static std::size_t check(int i) {
    if (i < First || i > Last) throw std::out_of_range("control index " + std::to_string(i));
    return static_cast<std::size_t>(i - First);
  }
  std::array<T, Last - First + 1> items_{};
};

// A menu group of check marks; item i of a pin menu is register element i-1.
template <int N>
using Marks = Indexed<1, N, bool>;

template <int N>
bool any_checked(const Marks<N>& m) {
  for (bool b : m)
    if (b) return true;
  return false;
}

}  // namespace fluvert

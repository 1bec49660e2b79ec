// Places and sizes of the window are designed in twips, 1440 to the inch.
// They are turned into pixels at the screen's logical resolution, so the
// window keeps its designed proportions on a normal and a high-resolution
// screen alike (fonts scale with the same resolution).
#pragma once

#include <QRect>
#include <QSize>

namespace fluvert::window {

inline constexpr double kTwipsPerInch = 1440.0;

// The logical resolution of the primary screen, in dots per inch.
double logical_dpi();

inline int px(int twips, double dpi) { return static_cast<int>(twips * dpi / kTwipsPerInch + 0.5); }
inline int px(int twips) { return px(twips, logical_dpi()); }

// A rectangle given as left, top, width x height in twips.
inline QRect twips_rect(int left, int top, int width, int height) {
  const double dpi = logical_dpi();
  return QRect(px(left, dpi), px(top, dpi), px(width, dpi), px(height, dpi));
}

inline QSize twips_size(int width, int height) {
  const double dpi = logical_dpi();
  return QSize(px(width, dpi), px(height, dpi));
}

}  // namespace fluvert::window

// The application's style, with two of its icons had more cheaply.
// - The menu bar's extension arrows (shown only when the menus do not fit
//   the window's width) are read when first drawn. Reading them at once made
//   Qt's image reader probe its image plugins and load every one of them at
//   each start, for an arrow hardly ever seen.
// - The path panels' open and closed folders are read as the PNG files they
//   are, so that showing a panel loads no image plugin either. Where the
//   style's own answer may be another picture (an icon theme, a platform
//   with icons of its own) or the file is missing, the style answers.
#pragma once

#include <QProxyStyle>

namespace fluvert::window {

class LaterIconsStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace fluvert::window

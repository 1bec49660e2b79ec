// The application's style, but the menu bar's extension arrows (shown only
// when the menus do not fit the window's width) are read when first drawn.
// Reading them at once made Qt's image reader probe its image plugins and
// load every one of them at each start, for an arrow hardly ever seen.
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

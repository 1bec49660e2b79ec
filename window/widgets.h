// The few widgets the window draws itself: frames with a caption on their
// border, the round activity indicator and buttons whose caption wraps.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

namespace fluvert::window {

// A frame with an etched border and its caption set into the top line.
class CaptionFrame : public QWidget {
 public:
  CaptionFrame(const QString& caption, bool blue_bold, QWidget* parent);
  QString caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QFont caption_font() const;

  QString caption_;
  bool blue_bold_;
  int caption_width_ = -1;  // of the caption in its font, once measured
};

// A filled circle in one colour; an invalid colour paints the platform's
// menu colour.
class Indicator : public QWidget {
 public:
  explicit Indicator(QWidget* parent) : QWidget(parent) {}
  void set_colour(const QColor& c);
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
};

// A push button whose caption breaks into lines when it is wider than the
// button, as "Увеличить отбор" must on its narrow button.
class WrapButton : public QPushButton {
 public:
  WrapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace fluvert::window

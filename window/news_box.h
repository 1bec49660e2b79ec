// The News box: the controller's messages, several lines, centred, in a
// sunken box whose background the core colours. Read-only; a message taller
// than the box gets a scroll bar. The tick rewrites it two or three times a
// control cycle for as long as the program runs, so it lays a message out
// once when it arrives and only draws it after that.
#pragma once

#include <QFrame>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

class QScrollBar;

namespace fluvert::window {

class NewsBox : public QFrame {
 public:
  explicit NewsBox(QWidget* parent);
  // Lines are separated by LF.
  void set_text(const QString& text);
  QString toPlainText() const { return text_; }
  // The height the laid-out message needs, in pixels.
  int content_height();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  void lay_out();
  QRect text_area() const;

  QString text_;
  std::vector<std::unique_ptr<QTextLayout>> lines_;
  int height_ = 0;
  bool dirty_ = true;
  QScrollBar* bar_;
};

}  // namespace fluvert::window

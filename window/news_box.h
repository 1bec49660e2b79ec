// The News box: the controller's messages, several lines, centred, in a
// sunken box whose background the core colours. Read-only; a message taller
// than the box gets a scroll bar. The tick rewrites it two or three times a
// control cycle for as long as the program runs, so it lays a message out
// once when it arrives and only draws it after that.
#pragma once

#include <QFrame>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStyleOption>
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
  struct Paragraph {
    QString text;
    QTextLayout layout;
    qreal height = 0;
  };

  void lay_out();
  const Paragraph& paragraph(const QString& text, qreal width);
  QRect text_area() const;
  void draw_border(QPainter& p);

  QString text_;
  // The messages come back again and again ("Насадка в норме", "Клапан
  // открыт"): their lines stay laid out for the width they were laid out at.
  std::vector<std::unique_ptr<Paragraph>> kept_;
  qreal kept_width_ = -1;
  std::vector<const Paragraph*> shown_;
  int height_ = 0;
  bool dirty_ = true;
  QScrollBar* bar_;
  // The border, drawn by the style once for each look it takes (the core
  // switches the background between two colours on every valve edge) and
  // copied from the picture after that.
  struct Border {
    QRect rect;
    QStyle::State state;
    QPalette palette;
    int width = 0;
    qreal ratio = 0;
    QPixmap picture;
  };
  Border borders_[2];
  int next_border_ = 0;
};

}  // namespace fluvert::window

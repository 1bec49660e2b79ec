// The News box: the controller's messages, several lines, centred, in a
// sunken box whose background the core colours. Read-only; a message taller
// than the box gets a scroll bar. The tick rewrites it two or three times a
// control cycle for as long as the program runs, so it lays a message out
// once when it arrives and only draws it after that.
#pragma once

#include <QFrame>
#include <QImage>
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
  // The ground and the text colour the core gives the box; without them the
  // palette's Base and Text. Set apart from the palette: the ground changes
  // on every valve edge, and a palette change goes through every child.
  void set_colours(const QColor& ground, const QColor& text);
  QColor ground() const;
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
    // The lines as drawn in one pen on a clear ground: a repaint copies
    // them instead of drawing every glyph again.
    QImage picture;
    QColor pen;
    qreal ratio = 0;
  };

  void lay_out();
  Paragraph& paragraph(const QString& text, qreal width);
  QRect text_area() const;
  void draw_ground(QPainter& p);
  const QImage& picture(Paragraph& paragraph, const QColor& pen);

  QString text_;
  // The messages come back again and again ("Насадка в норме", "Клапан
  // открыт"): their lines stay laid out for the width they were laid out at.
  std::vector<std::unique_ptr<Paragraph>> kept_;
  qreal kept_width_ = -1;
  std::vector<Paragraph*> shown_;
  int height_ = 0;
  bool dirty_ = true;
  QScrollBar* bar_;
  QColor ground_;
  QColor text_colour_;
  // The ground with the border on it, drawn by the style once for each look
  // it takes (the core switches the ground between two colours on every
  // valve edge) and copied from the picture after that.
  struct Ground {
    QRect rect;
    QStyle::State state;
    QPalette palette;
    QColor colour;
    int width = 0;
    qreal ratio = 0;
    QPixmap picture;
  };
  Ground grounds_[2];
  int next_ground_ = 0;
};

}  // namespace fluvert::window

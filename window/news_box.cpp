#include "window/news_box.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace fluvert::window {

namespace {

constexpr int kMargin = 2;  // between the border and the text
constexpr std::size_t kMaxKept = 32;
// Room around a paragraph's picture for glyphs that reach past its lines.
constexpr int kPad = 2;

}  // namespace

NewsBox::NewsBox(QWidget* parent) : QFrame(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // The box paints all of itself, ground included, from a kept picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setBackgroundRole(QPalette::Base);
  setForegroundRole(QPalette::Text);
  bar_->hide();
  connect(bar_, &QScrollBar::valueChanged, this, [this] { update(); });
}

void NewsBox::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  dirty_ = true;
  bar_->setValue(0);
  lay_out();
  update();
}

int NewsBox::content_height() {
  lay_out();
  return height_;
}

QRect NewsBox::text_area() const {
  QRect r = contentsRect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  if (bar_->isVisible()) r.setRight(bar_->geometry().left() - kMargin);
  return r;
}

NewsBox::Paragraph& NewsBox::paragraph(const QString& text, qreal width) {
  if (width != kept_width_) {
    kept_.clear();
    kept_width_ = width;
  }
  for (const auto& kept : kept_)
    if (kept->text == text) return *kept;
  if (kept_.size() >= kMaxKept) {
    // The paragraphs of the message being laid out stay.
    std::erase_if(kept_, [this](const auto& kept) {
      return std::find(shown_.begin(), shown_.end(), kept.get()) == shown_.end();
    });
  }
  auto kept = std::make_unique<Paragraph>();
  kept->text = text;
  kept->layout.setText(text);
  kept->layout.setFont(font());
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  kept->layout.setTextOption(option);
  // The glyphs are kept with the lines: a kept paragraph is drawn again on
  // every change of News without being shaped anew.
  kept->layout.setCacheEnabled(true);
  kept->layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = kept->layout.createLine(); line.isValid();
       line = kept->layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  kept->layout.endLayout();
  kept->height = y;
  kept_.push_back(std::move(kept));
  return *kept_.back();
}

void NewsBox::lay_out() {
  if (!dirty_) return;
  dirty_ = false;
  const QStringList paragraphs = text_.split('\n');
  // Laid out at the full width first; a message taller than the box is laid
  // out again beside the scroll bar.
  for (bool with_bar : {false, true}) {
    const QRect inside = contentsRect();
    const int bar_width = with_bar ? bar_->sizeHint().width() : 0;
    const qreal width = std::max(1, inside.width() - 2 * kMargin - bar_width);
    shown_.clear();
    qreal y = 0;
    for (const QString& text : paragraphs) {
      Paragraph& p = paragraph(text, width);
      shown_.push_back(&p);
      y += p.height;
    }
    height_ = static_cast<int>(std::ceil(y));
    const int room = inside.height() - 2 * kMargin;
    if (height_ <= room || inside.width() <= bar_width) {
      bar_->hide();
      return;
    }
    if (with_bar) {
      bar_->setGeometry(inside.right() + 1 - bar_width, inside.top(), bar_width, inside.height());
      bar_->setRange(0, height_ - room);
      bar_->setPageStep(room);
      bar_->setSingleStep(std::max(1, fontMetrics().height()));
      bar_->show();
    }
  }
}

QColor NewsBox::ground() const {
  return ground_.isValid() ? ground_ : palette().color(QPalette::Base);
}

void NewsBox::set_colours(const QColor& ground, const QColor& text) {
  if (ground == ground_ && text == text_colour_) return;
  ground_ = ground;
  text_colour_ = text;
  update();
}

void NewsBox::draw_ground(QPainter& p) {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const int width = frameWidth();
  const qreal ratio = devicePixelRatioF();
  Ground* ground = nullptr;
  for (Ground& g : grounds_)
    if (!g.picture.isNull() && g.rect == option.rect && g.state == option.state &&
        g.width == width && g.ratio == ratio && g.colour == ground_ && g.palette == option.palette)
      ground = &g;
  if (!ground) {
    ground = &grounds_[next_ground_];
    next_ground_ = (next_ground_ + 1) % 2;
    ground->rect = option.rect;
    ground->state = option.state;
    ground->palette = option.palette;
    ground->colour = ground_;
    ground->width = width;
    ground->ratio = ratio;
    ground->picture = QPixmap(size() * ratio);
    ground->picture.setDevicePixelRatio(ratio);
    QPainter on(&ground->picture);
    // As Qt fills a widget's background before it paints it.
    on.fillRect(rect(), ground_.isValid() ? QBrush(ground_) : palette().brush(backgroundRole()));
    drawFrame(&on);
  }
  p.drawPixmap(0, 0, ground->picture);
}

const QImage& NewsBox::picture(Paragraph& paragraph, const QColor& pen) {
  const qreal ratio = devicePixelRatioF();
  if (!paragraph.picture.isNull() && paragraph.pen == pen && paragraph.ratio == ratio)
    return paragraph.picture;
  const QSizeF size(kept_width_ + 2 * kPad, std::ceil(paragraph.height) + 2 * kPad);
  paragraph.picture = QImage((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  paragraph.picture.setDevicePixelRatio(ratio);
  paragraph.picture.fill(Qt::transparent);
  paragraph.pen = pen;
  paragraph.ratio = ratio;
  QPainter on(&paragraph.picture);
  on.setPen(pen);
  paragraph.layout.draw(&on, QPointF(kPad, kPad));
  return paragraph.picture;
}

void NewsBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  draw_ground(p);
  lay_out();
  const QRect area = text_area();
  p.setClipRect(area);
  const QColor pen = text_colour_.isValid() ? text_colour_ : palette().color(QPalette::Text);
  QPointF at(area.left(), area.top() - bar_->value());
  for (Paragraph* paragraph : shown_) {
    p.drawImage(at - QPointF(kPad, kPad), picture(*paragraph, pen));
    at.ry() += paragraph->height;
  }
}

void NewsBox::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  dirty_ = true;
}

void NewsBox::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) {
    kept_width_ = -1;  // laid out anew in the new font
    dirty_ = true;
  }
  QFrame::changeEvent(e);
}

void NewsBox::wheelEvent(QWheelEvent* e) {
  if (!bar_->isVisible()) return QFrame::wheelEvent(e);
  // Three lines a notch, and a share of that for the finer steps of a touchpad.
  bar_->setValue(bar_->value() - e->angleDelta().y() * 3 * bar_->singleStep() / 120);
  e->accept();
}

}  // namespace fluvert::window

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

}  // namespace

NewsBox::NewsBox(QWidget* parent) : QFrame(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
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

const NewsBox::Paragraph& NewsBox::paragraph(const QString& text, qreal width) {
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
      const Paragraph& p = paragraph(text, width);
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

void NewsBox::draw_border(QPainter& p) {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const int width = frameWidth();
  const qreal ratio = devicePixelRatioF();
  Border* border = nullptr;
  for (Border& b : borders_)
    if (!b.picture.isNull() && b.rect == option.rect && b.state == option.state &&
        b.width == width && b.ratio == ratio && b.palette == option.palette)
      border = &b;
  if (!border) {
    border = &borders_[next_border_];
    next_border_ = (next_border_ + 1) % 2;
    border->rect = option.rect;
    border->state = option.state;
    border->palette = option.palette;
    border->width = width;
    border->ratio = ratio;
    border->picture = QPixmap(size() * ratio);
    border->picture.setDevicePixelRatio(ratio);
    border->picture.fill(Qt::transparent);
    QPainter on(&border->picture);
    drawFrame(&on);
  }
  // Only the ring the border takes is copied: the inside is the text's.
  const QRect r = rect();
  const QRect ring[] = {QRect(0, 0, r.width(), width),
                        QRect(0, r.height() - width, r.width(), width),
                        QRect(0, width, width, r.height() - 2 * width),
                        QRect(r.width() - width, width, width, r.height() - 2 * width)};
  for (const QRect& part : ring)
    if (part.isValid())
      p.drawPixmap(QPointF(part.topLeft()), border->picture,
                   QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
}

void NewsBox::paintEvent(QPaintEvent*) {
  // The background is filled already.
  QPainter p(this);
  draw_border(p);
  lay_out();
  const QRect area = text_area();
  p.setClipRect(area);
  p.setPen(palette().color(QPalette::Text));
  QPointF at(area.left(), area.top() - bar_->value());
  for (const Paragraph* paragraph : shown_) {
    paragraph->layout.draw(&p, at);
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

#include "window/widgets.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include "window/twips.h"

namespace fluvert::window {

double logical_dpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

const QPixmap& PaintCache::get(const QWidget& w, quint64 look,
                               const std::function<void(QPainter&)>& draw) {
  const qreal ratio = w.devicePixelRatioF();
  const QSize size = w.size();
  const qint64 palette = w.palette().cacheKey();
  if (pixmap_.isNull() || size != size_ || ratio != ratio_ || palette != palette_ ||
      look != look_) {
    size_ = size;
    ratio_ = ratio;
    palette_ = palette;
    look_ = look;
    pixmap_ = QPixmap(size * ratio);
    pixmap_.setDevicePixelRatio(ratio);
    pixmap_.fill(Qt::transparent);
    QPainter p(&pixmap_);
    draw(p);
  }
  return pixmap_;
}

CaptionFrame::CaptionFrame(const QString& caption, bool blue_bold, QWidget* parent)
    : QWidget(parent), caption_(caption), blue_bold_(blue_bold) {
  // A frame hides what lies beneath it, so a change inside it repaints the
  // frame alone and not the panels behind it.
  setAutoFillBackground(true);
}

QFont CaptionFrame::caption_font() const {
  // Bold in the window's own size: DejaVu and Segoe are wider than the
  // 8.25-point face the panels were laid out for.
  QFont f = font();
  if (blue_bold_) f.setBold(true);
  return f;
}

void CaptionFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) caption_width_ = -1;
  QWidget::changeEvent(e);
}

void CaptionFrame::paintEvent(QPaintEvent* e) {
  const QFont f = caption_font();
  const QFontMetrics fm(f);
  const int line = fm.height() / 2;
  // Etched: a dark line with a light one beside it.
  const QRect r = rect().adjusted(0, line, -2, -2);
  // A control inside that changed repaints only the background under it:
  // the border and the caption stay as they were drawn.
  const QRect inside = r.adjusted(2, 2, -1, -1);
  if (inside.contains(e->region().boundingRect())) return;
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(r);
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(r.translated(1, 1));
  if (caption_.isEmpty()) return;
  if (caption_width_ < 0) caption_width_ = fm.horizontalAdvance(caption_);
  const QRect text_rect(px(90), 0, caption_width_ + 4, fm.height());
  if (!e->region().intersects(text_rect)) return;
  p.fillRect(text_rect, palette().color(QPalette::Window));
  p.setFont(f);
  p.setPen(blue_bold_ ? QColor(0, 0, 255) : palette().color(QPalette::WindowText));
  p.drawText(text_rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

void Indicator::set_colour(const QColor& c) {
  if (c == colour_) return;
  colour_ = c;
  update();
}

void Indicator::paintEvent(QPaintEvent*) {
  // An antialiased circle costs more than the rest of a tick: it is drawn
  // once per colour and size and copied after that.
  const QColor fill = colour_.isValid() ? colour_ : palette().color(QPalette::Window);
  const QPixmap& circle = cache_.get(*this, fill.rgba(), [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  });
  QPainter(this).drawPixmap(0, 0, circle);
}

PinBox::PinBox(QWidget* parent) : QWidget(parent) {
  text_.setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PinBox::set_text(const QString& text) {
  if (text == text_.text()) return;
  text_.setText(text);
  update();
}

void PinBox::paintEvent(QPaintEvent*) {
  // The styled panel is drawn once per size and look; only the text changes.
  const QPixmap& panel = cache_.get(*this, isEnabled(), [&](QPainter& p) {
    p.fillRect(rect(), palette().color(QPalette::Window));
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = rect();
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
  });
  QPainter p(this);
  p.drawPixmap(0, 0, panel);
  p.setPen(palette().color(QPalette::Text));
  const QSizeF size = text_.size();
  p.drawStaticText(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), text_);
}

void WrapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  const QString caption = opt.text;
  opt.text.clear();
  style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
  const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

}  // namespace fluvert::window

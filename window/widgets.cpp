#include "window/widgets.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QRawFont>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "window/twips.h"

namespace fluvert::window {

double logical_dpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

const QPixmap& PaintCache::get(const QWidget& w, quint64 look,
                               const std::function<void(QPainter&)>& draw, bool opaque) {
  const qreal ratio = w.devicePixelRatioF();
  const QSize size = w.size();
  const qint64 palette = w.palette().cacheKey();
  if (size != size_ || ratio != ratio_ || palette != palette_ || w.font() != font_) {
    font_ = w.font();
    size_ = size;
    ratio_ = ratio;
    palette_ = palette;
    pictures_.clear();
  }
  for (const auto& [kept_look, picture] : pictures_)
    if (kept_look == look) return picture;
  if (pictures_.size() >= kMaxPictures) pictures_.erase(pictures_.begin());
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  if (!opaque) picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    draw(p);
  }
  pictures_.emplace_back(look, std::move(picture));
  return pictures_.back().second;
}

void PanelPart::changed(QWidget* self) {
  if (panel_)
    panel_->part_changed(self);
  else
    self->update();
}

void PanelPart::change_event(QWidget* self, const QEvent* e) {
  // A widget repaints itself after these; a part hidden from Qt asks its panel.
  if (!panel_) return;
  switch (e->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:
      panel_->part_changed(self);
      break;
    default:
      break;
  }
}

CaptionFrame::CaptionFrame(const QString& caption, bool blue_bold, QWidget* parent)
    : QWidget(parent), caption_(caption), blue_bold_(blue_bold) {
  // A frame hides what lies beneath it, so a change inside it repaints the
  // frame alone and not the panels behind it. It fills its ground itself, in
  // the painter it draws with.
  setAutoFillBackground(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect CaptionFrame::place_of(const QWidget* w) const {
  return QRect(w->mapTo(this, QPoint(0, 0)), w->size());
}

void CaptionFrame::draw_part(QWidget* w, PanelPart* part) {
  part->panel_ = this;
  parts_.emplace_back(w, part);
  w->hide();
  update(place_of(w));
}

void CaptionFrame::part_changed(const QWidget* w) { update(place_of(w)); }

QFont CaptionFrame::caption_font() const {
  // Bold in the window's own size: DejaVu and Segoe are wider than the
  // 8.25-point face the panels were laid out for.
  QFont f = font();
  if (blue_bold_) f.setBold(true);
  return f;
}

void CaptionFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) caption_width_ = caption_height_ = -1;
  QWidget::changeEvent(e);
}

void CaptionFrame::paintEvent(QPaintEvent* e) {
  const QRegion& region = e->region();
  if (caption_height_ < 0) caption_height_ = QFontMetrics(caption_font()).height();
  const int line = caption_height_ / 2;
  // Etched: a dark line with a light one beside it.
  const QRect r = rect().adjusted(0, line, -2, -2);
  // A control inside that changed repaints only the ground under it: the
  // border and the caption stay as they were drawn.
  const QRect inside = r.adjusted(2, 2, -1, -1);
  const bool border = !inside.contains(region.boundingRect());
  QPainter p(this);
  // The parts drawn here, where Qt would have painted them: on the frame,
  // beneath the widgets shown in it. A part that shows itself, or lies in a
  // hidden frame, is not drawn here.
  std::vector<std::pair<QRect, const QPixmap*>> drawn;
  for (const auto& [w, part] : parts_) {
    if (!w->isHidden()) continue;
    bool hidden = false;
    for (const QWidget* a = w->parentWidget(); a && a != this; a = a->parentWidget())
      hidden = hidden || a->isHidden();
    const QRect place = place_of(w);
    if (hidden || !region.intersects(place)) continue;
    if (const QPixmap* picture = part->picture()) drawn.emplace_back(place, picture);
  }
  // The ground as Qt fills it before it paints a widget, but not beneath a
  // part's picture, which covers its place.
  const QBrush& ground = palette().brush(backgroundRole());
  for (const QRect& at : region) {
    const bool covered = std::any_of(drawn.begin(), drawn.end(),
                                     [&](const auto& part) { return part.first.contains(at); });
    if (!covered) p.fillRect(at, ground);
  }
  if (border) {
    const QFont f = caption_font();
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(r.translated(1, 1));
    if (!caption_.isEmpty()) {
      if (caption_width_ < 0) caption_width_ = QFontMetrics(f).horizontalAdvance(caption_);
      const QRect text_rect(px(90), 0, caption_width_ + 4, caption_height_);
      if (region.intersects(text_rect)) {
        p.fillRect(text_rect, palette().color(QPalette::Window));
        p.setFont(f);
        p.setPen(blue_bold_ ? QColor(0, 0, 255) : palette().color(QPalette::WindowText));
        p.drawText(text_rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption_);
      }
    }
  }
  // A region of several rectangles clips every picture stroke by stroke;
  // clipped to the part's place as well, a picture whose place the region
  // covers in one rectangle is copied at once.
  const bool several = region.rectCount() > 1;
  for (const auto& [place, picture] : drawn) {
    if (several) p.setClipRect(place, Qt::ReplaceClip);
    p.drawPixmap(place.topLeft(), *picture);
  }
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
  const QBrush& ground = palette().brush(QPalette::Window);
  const QPixmap& circle = cache_.get(
      *this, fill.rgba(),
      [&](QPainter& p) {
        p.fillRect(rect(), ground);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
      },
      ground.isOpaque());
  QPainter(this).drawPixmap(0, 0, circle);
}

namespace {

// The characters figures are made of.
constexpr char16_t kFigureCharacters[] = u"0123456789.,-+";
constexpr int kFigureCharacterCount = sizeof(kFigureCharacters) / sizeof(char16_t) - 1;

int figure_character(QChar c) {
  for (int i = 0; i < kFigureCharacterCount; ++i)
    if (c.unicode() == kFigureCharacters[i]) return i;
  return -1;
}

// A position as the text layout keeps it: in 64ths of a pixel, rounded half
// away from zero.
qreal in_64ths(qreal v) { return static_cast<int>(v * 64 + (v < 0 ? -0.5 : 0.5)) / 64.0; }

// The glyph and advance of each figure character in one font on one device,
// learnt from one layout of a text in which every character stands once
// before every other: where the layout sets each of them the same way after
// whatever comes before and before whatever follows (no kerning, ligature or
// other font), a text of them is laid out by adding their advances.
struct FigureGlyphs {
  QFont font;
  int dpi = 0;
  bool usable = false;
  QRawFont raw;
  QGlyphRun::GlyphRunFlags flags;
  qreal ascent = 0;
  qreal height = 0;
  quint32 glyph[kFigureCharacterCount] = {};
  qreal advance[kFigureCharacterCount] = {};

  void learn(const QPaintDevice* device) {
    QString every;
    for (int i = 0; i < kFigureCharacterCount; ++i) {
      every += QChar(kFigureCharacters[i]);
      for (int j = i + 1; j < kFigureCharacterCount; ++j) {
        every += QChar(kFigureCharacters[i]);
        every += QChar(kFigureCharacters[j]);
      }
    }
    every += QChar(kFigureCharacters[0]);
    // Laid out as the painter lays out a text it draws in a rectangle: one
    // line, left to right, as wide as it needs.
    QTextLayout layout(every, font, const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return layout.endLayout();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    const bool one_line = !layout.createLine().isValid();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!one_line || runs.size() != 1) return;
    const QGlyphRun& run = runs.front();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    if (glyphs.size() != every.size() || at.size() != every.size() || at.front().x() != 0) return;
    bool seen[kFigureCharacterCount] = {};
    for (qsizetype i = 0; i < every.size(); ++i) {
      const int c = figure_character(every[i]);
      if (glyphs[i] == 0 || at[i].y() != at.front().y()) return;
      if (i + 1 == every.size()) {
        if (!seen[c] || glyph[c] != glyphs[i]) return;
        continue;
      }
      const qreal step = at[i + 1].x() - at[i].x();
      if (seen[c] && (glyph[c] != glyphs[i] || advance[c] != step)) return;
      seen[c] = true;
      glyph[c] = glyphs[i];
      advance[c] = step;
    }
    if (!std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }) ||
        at.front().y() != line.ascent())
      return;
    raw = run.rawFont();
    flags = run.flags();
    ascent = line.ascent();
    height = line.ascent() + line.descent();
    usable = raw.isValid();
  }
};

const FigureGlyphs& figure_glyphs(const QFont& font, const QPaintDevice* device) {
  static std::vector<FigureGlyphs> kept;
  const int dpi = device ? device->logicalDpiY() : 0;
  for (const FigureGlyphs& g : kept)
    if (g.dpi == dpi && g.font == font) return g;
  if (kept.size() >= 4) kept.erase(kept.begin());
  kept.emplace_back();
  FigureGlyphs& g = kept.back();
  g.font = font;
  g.dpi = dpi;
  const bool plain = !font.underline() && !font.overline() && !font.strikeOut() &&
                     font.letterSpacing() == 0 && font.wordSpacing() == 0 &&
                     font.capitalization() == QFont::MixedCase;
  if (plain && device) g.learn(device);
  return g;
}

}  // namespace

bool draw_figure_text(QPainter& p, const QRect& r, const QString& text) {
  if (p.layoutDirection() == Qt::RightToLeft) return false;
  // Glyphs placed by hand land where the painter's own text lands only where
  // it moves its drawing by whole pixels: not on a scaled screen.
  const QTransform& device = p.deviceTransform();
  if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
      device.dy() != std::floor(device.dy()))
    return false;
  for (QChar c : text)
    if (figure_character(c) < 0) return false;
  const FigureGlyphs& g = figure_glyphs(p.font(), p.device());
  if (!g.usable) return false;
  QList<quint32> glyphs;
  QList<QPointF> at;
  glyphs.reserve(text.size());
  at.reserve(text.size());
  qreal width = 0;
  for (QChar c : text) {
    const int i = figure_character(c);
    glyphs.push_back(g.glyph[i]);
    at.push_back(QPointF(width, 0));
    width += g.advance[i];
  }
  // Centred as the painter centres one line; a line that does not fit would
  // be clipped to r, and is left to the painter.
  const qreal left = (r.width() - width) / 2;
  const qreal top = (r.height() - g.height) / 2;
  if (left < 0 || top < 0) return false;
  if (text.isEmpty()) return true;
  QGlyphRun run;
  run.setRawFont(g.raw);
  run.setFlags(g.flags);
  run.setGlyphIndexes(glyphs);
  run.setPositions(at);
  // The line's top is kept in 64ths of a pixel; the painter adds the
  // glyphs' advances to its left as it is.
  p.drawGlyphRun(QPointF(r.x() + left, in_64ths(r.y() + top) + g.ascent), run);
  return true;
}

void FigureLabel::draw_text(QPainter& p) {
  // As QLabel draws it: by the style, in the label's colours. The Fusion
  // style draws a text in the label's pen whether enabled or not, so a
  // figure is drawn from its characters' glyphs just where the style puts
  // them.
  const QStyle* s = style();
  while (const auto* proxy = qobject_cast<const QProxyStyle*>(s)) s = proxy->baseStyle();
  if (s->name() == QLatin1String("fusion") && !text().isEmpty()) {
    const QPen pen = p.pen();
    p.setPen(QPen(palette().brush(foregroundRole()), pen.widthF()));
    const bool drawn = draw_figure_text(p, contentsRect(), text());
    p.setPen(pen);
    if (drawn) return;
  }
  style()->drawItemText(&p, contentsRect(), Qt::AlignCenter, palette(), isEnabled(), text(),
                        foregroundRole());
}

bool FigureLabel::pictured() const {
  const bool plain = textFormat() == Qt::PlainText ||
                     (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
  return plain && !wordWrap() && alignment() == Qt::AlignCenter && margin() == 0 &&
         pixmap().isNull() && autoFillBackground();
}

const QPixmap* FigureLabel::picture() {
  if (!pictured()) return nullptr;
  const qreal ratio = devicePixelRatioF();
  const qint64 palette_key = palette().cacheKey();
  // The colour group follows the window's activation as well as the state.
  const QPalette::ColorGroup group = palette().currentColorGroup();
  if (size() != size_ || ratio != ratio_ || palette_key != palette_ || font() != font_ ||
      isEnabled() != enabled_ || group != group_) {
    pictures_.clear();
    ground_ = QPixmap();
    group_ = group;
    size_ = size();
    ratio_ = ratio;
    palette_ = palette_key;
    font_ = font();
    enabled_ = isEnabled();
  }
  const QString& now = text();
  auto kept = std::find_if(pictures_.begin(), pictures_.end(),
                           [&](const auto& picture) { return picture.first == now; });
  if (kept == pictures_.end()) {
    if (pictures_.size() >= kMaxPictures) pictures_.erase(pictures_.begin());
    if (ground_.isNull()) {
      // The ground as Qt fills it and the border, the same beneath every
      // text: drawn once and copied for each new text. The border comes from
      // its own picture: the style's frame costs as much as the text.
      ground_ = QPixmap(size() * ratio);
      ground_.setDevicePixelRatio(ratio);
      QPainter on(&ground_);
      on.fillRect(rect(), palette().brush(backgroundRole()));
      on.drawPixmap(0, 0, border_.get(*this, isEnabled() ? 1 : 0, [this](QPainter& frame) {
        drawFrame(&frame);
      }));
    }
    QPixmap picture = ground_;  // copied as the painter begins on it
    {
      // With the text: what the label would draw on the window.
      QPainter on(&picture);
      initPainter(&on);  // the label's font and pen, as on the window
      draw_text(on);
    }
    pictures_.emplace_back(now, std::move(picture));
  } else if (kept + 1 != pictures_.end()) {
    std::rotate(kept, kept + 1, pictures_.end());
  }
  return &pictures_.back().second;
}

void FigureLabel::shown_changed() {
  if (!panel()) return;  // QLabel has asked for its own repaint
  if (!pictured()) {
    if (isHidden()) show();
    update();
    return;
  }
  if (isHidden())
    changed(this);
  else
    hide();  // the panel beneath draws it again
}

void FigureLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (panel() && isHidden()) change_event(this, e);
}

void FigureLabel::paintEvent(QPaintEvent* e) {
  const bool plain = textFormat() == Qt::PlainText ||
                     (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
  if (!plain || wordWrap() || alignment() != Qt::AlignCenter || margin() != 0 || !pixmap().isNull())
    return QLabel::paintEvent(e);
  QPainter p(this);
  if (!autoFillBackground()) {
    // The ground is the panel's: the border comes from its picture, the
    // text is drawn on the panel.
    p.drawPixmap(0, 0,
                 border_.get(*this, isEnabled() ? 1 : 0, [this](QPainter& on) { drawFrame(&on); }));
    return draw_text(p);
  }
  p.drawPixmap(0, 0, *picture());
}

void PinBox::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  changed(this);
}

void PinBox::changeEvent(QEvent* e) {
  change_event(this, e);
  QWidget::changeEvent(e);
}

void PinBox::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, *picture()); }

const QPixmap* PinBox::picture() {
  // Drawn once per text and look ("0" and "1" are all a pin box shows) and
  // copied after that: the styled panel costs more than the rest of a tick.
  const quint64 look = (quint64{qHash(text_)} << 1) | (isEnabled() ? 1 : 0);
  const QColor ground = palette().color(QPalette::Window);
  return &cache_.get(
      *this, look,
      [&](QPainter& p) {
        p.fillRect(rect(), ground);
        QStyleOptionFrame opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
        p.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text_);
      },
      ground.alpha() == 255);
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

SettingBar::SettingBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  setFocusPolicy(Qt::ClickFocus);
}

void SettingBar::wheelEvent(QWheelEvent* e) {
  if (hasFocus())
    QScrollBar::wheelEvent(e);
  else
    e->ignore();
}

void SettingBar::leaveEvent(QEvent* e) {
  clearFocus();
  QScrollBar::leaveEvent(e);
}

int LineLabel::height_for(int w) const {
  const QString t = text();
  if (t.contains('\n') || t.isEmpty() || textFormat() == Qt::RichText)
    return QLabel::heightForWidth(w);
  const QFontMetrics fm = fontMetrics();
  if (measured_font_ != font()) {
    measured_font_ = font();
    measured_key_.clear();
    one_line_ = -1;
    digit_spread_ = 0;
    for (char d = '1'; d <= '9'; ++d)
      digit_spread_ =
          std::max(digit_spread_, fm.horizontalAdvance(QChar(d)) - fm.horizontalAdvance('0'));
  }
  QString key = t;
  int digits = 0;
  for (QChar& ch : key)
    if (ch >= '0' && ch <= '9') {
      ch = '0';
      ++digits;
    }
  if (key != measured_key_) {
    measured_key_ = key;
    measured_width_ = fm.horizontalAdvance(key);
  }
  // Room to spare on the line: the label's margins and a few pixels more, so
  // that a text near the edge goes the exact way.
  const int room = w - 2 * (margin() + frameWidth()) - std::max(indent(), 0) - 4;
  if (measured_width_ + digits * digit_spread_ > room) return QLabel::heightForWidth(w);
  if (one_line_ < 0) one_line_ = QLabel::heightForWidth(w);
  return one_line_;
}

bool LineLabel::fits(int w) const {
  const QString t = text();
  // Asked before and after each new text and for each paint: the answer is
  // kept for the text, the width and the font.
  if (fits_.valid && fits_.width == w && fits_.text == t && fits_.font == font() &&
      fits_.format == textFormat())
    return fits_.result;
  bool result = false;
  if (!(t.isEmpty() || t.contains('\n') || textFormat() == Qt::RichText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(t))))
    result = height_for(w) == one_line_ && one_line_ >= 0;
  fits_ = {true, w, t, font(), textFormat(), result};
  return result;
}

namespace {

bool is_digit(QChar c) { return c >= '0' && c <= '9'; }

}  // namespace

bool LineLabel::drawn_in_pieces() const {
  const QRect cr = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  return alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && indent() <= 0 && frameWidth() == 0 &&
         fits(cr.width() + 2 * margin());
}

const LineLabel::Piece& LineLabel::piece(const QString& s) {
  if (pieces_font_ != font()) {
    pieces_.clear();
    pieces_font_ = font();
  }
  auto kept = pieces_.find(s);
  if (kept == pieces_.end()) {
    if (pieces_.size() > 256) pieces_.clear();
    const QFontMetricsF fm(font());
    Piece made{QStaticText(s), fm.horizontalAdvance(s), fm.boundingRect(s), {}, {}};
    // A font engine without glyph boxes of its own (Qt's stand-in when no
    // font is found) gives an ink box far from the glyphs: the piece's ink is
    // then taken as its advance and half a line's height either side.
    const qreal h = fm.height();
    if (!(made.ink.left() > -h && made.ink.right() < made.advance + h))
      made.ink = QRectF(-h / 2, 0, made.advance + h, h);
    made.text.setTextFormat(Qt::PlainText);
    made.text.prepare(QTransform(), font());
    if (made.ink.left() > -h && made.ink.right() < made.advance + h) {
      // Laid out as the static text lays itself out: one line, its leading
      // included, as wide as it needs.
      QTextLayout layout(s, font());
      layout.setCacheEnabled(true);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      if (line.isValid()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
      }
      const bool one_line = !layout.createLine().isValid();
      layout.endLayout();
      if (one_line) made.runs = layout.glyphRuns();
      for (const QGlyphRun& run : made.runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        std::vector<std::pair<qreal, qreal>> inks;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
          const QRectF box = raw.boundingRect(glyphs[i]);
          inks.emplace_back(at[i].x() + box.left(), at[i].x() + box.right());
        }
        made.glyph_ink.push_back(std::move(inks));
      }
    }
    kept = pieces_.insert(s, made);
  }
  return *kept;
}

const std::vector<LineLabel::Placed>& LineLabel::placed() {
  const QString& t = text();
  if (t == placed_text_ && font() == placed_font_ && contentsRect() == placed_contents_)
    return placed_;
  // The pieces of the last text serve again where the same letters stand at
  // the same place in the list: a clock that moves on looks up its new
  // digits only.
  const bool same_font = font() == placed_font_ && font() == pieces_font_;
  placed_text_ = t;
  placed_font_ = font();
  placed_contents_ = contentsRect();
  std::vector<Placed> next;
  next.reserve(placed_.size());
  // The runs of letters and each digit, from the left of the contents. A
  // piece's ink is widened by a pixel for the antialiased edges.
  qreal x = contentsRect().left() + margin();
  for (qsizetype at = 0; at < t.size();) {
    qsizetype end = at + 1;
    if (!is_digit(t[at]))
      while (end < t.size() && !is_digit(t[end])) ++end;
    const QStringView letters = QStringView(t).mid(at, end - at);
    const std::size_t i = next.size();
    Placed p;
    if (same_font && i < placed_.size() && placed_[i].text == letters) {
      p = placed_[i];
    } else {
      p.text = letters.toString();
      const Piece& kept = piece(p.text);
      p.advance = kept.advance;
      p.ink_left = kept.ink.left();
      p.ink_right = kept.ink.right();
    }
    p.left = x;
    const int x0 = static_cast<int>(std::floor(x + p.ink_left)) - 1;
    const int x1 = static_cast<int>(std::ceil(x + p.ink_right)) + 1;
    p.ink = QRect(x0, 0, x1 - x0, height());
    x += p.advance;
    next.push_back(std::move(p));
    at = end;
  }
  placed_.swap(next);
  return placed_;
}

void LineLabel::set_line(const QString& t) {
  if (t == text()) return;
  if (!isVisible() || !drawn_in_pieces()) return setText(t);
  const std::vector<Placed> before = placed();
  // QLabel repaints all of itself for a new text; only the pieces that
  // changed are asked for below instead. Nothing reads the flag meanwhile.
  // Updates already held off (a parent's setUpdatesEnabled) stay held off.
  const bool held = testAttribute(Qt::WA_UpdatesDisabled);
  if (!held) setAttribute(Qt::WA_UpdatesDisabled, true);
  setText(t);
  if (!held) setAttribute(Qt::WA_UpdatesDisabled, false);
  if (!drawn_in_pieces()) return update();
  const std::vector<Placed>& after = placed();
  // Piece by piece: a piece that moved or changed is repainted where its
  // ink was and where it is now. The stretches are of the label's height:
  // joined where they meet, they make the region at once.
  std::vector<QRect> dirty;
  for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const Placed* was = i < before.size() ? &before[i] : nullptr;
    const Placed* now = i < after.size() ? &after[i] : nullptr;
    if (was && now && was->left == now->left && was->text == now->text) continue;
    if (was) dirty.push_back(was->ink);
    if (now) dirty.push_back(now->ink);
  }
  if (dirty.empty()) return;
  std::sort(dirty.begin(), dirty.end(),
            [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
  std::vector<QRect> joined{dirty.front()};
  for (const QRect& r : dirty) {
    QRect& last = joined.back();
    if (r.left() <= last.right() + 1)
      last.setRight(std::max(last.right(), r.right()));
    else
      joined.push_back(r);
  }
  QRegion region;
  region.setRects(joined.data(), static_cast<int>(joined.size()));
  update(region);
}

void LineLabel::paintEvent(QPaintEvent* e) {
  const bool own_ground = testAttribute(Qt::WA_OpaquePaintEvent);
  if (!drawn_in_pieces()) {
    if (own_ground) QPainter(this).fillRect(e->rect(), palette().brush(QPalette::Window));
    return QLabel::paintEvent(e);
  }
  const QRect cr = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QPainter p(this);
  if (own_ground)
    for (const QRect& r : e->region()) p.fillRect(r, palette().brush(QPalette::Window));
  if (isEnabled())
    p.setPen(QPen(palette().brush(foregroundRole()), 0));
  else
    p.setPen(palette().color(QPalette::Disabled, foregroundRole()));
  const QFontMetricsF fm(font());
  const qreal top = cr.top() + (cr.height() - fm.height()) / 2;
  // Only the pieces whose ink reaches into the repainted part are drawn:
  // the rest of the line stays on the window as it was.
  const QRegion& dirty = e->region();
  // Glyphs drawn one by one land where the static text puts them only where
  // the painter moves its drawing whole pixels: not on a scaled screen.
  const bool by_glyph = p.deviceTransform().type() <= QTransform::TxTranslate &&
                        p.deviceTransform().dx() == std::floor(p.deviceTransform().dx()) &&
                        p.deviceTransform().dy() == std::floor(p.deviceTransform().dy());
  for (const Placed& at : placed()) {
    if (!dirty.intersects(at.ink)) continue;
    const Piece& kept = piece(at.text);
    // A piece the repainted part spans from side to side is drawn whole.
    const bool whole = std::any_of(dirty.begin(), dirty.end(), [&](const QRect& r) {
      return r.left() <= at.ink.left() && r.right() >= at.ink.right();
    });
    if (!by_glyph || kept.runs.isEmpty() || whole)
      p.drawStaticText(QPointF(at.left, top), kept.text);
    else
      draw_glyphs(p, QPointF(at.left, top), kept, dirty, height());
  }
}

void LineLabel::draw_glyphs(QPainter& p, const QPointF& at, const Piece& piece,
                            const QRegion& dirty, int height) {
  for (qsizetype r = 0; r < piece.runs.size(); ++r) {
    const QGlyphRun& run = piece.runs[r];
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const auto& inks = piece.glyph_ink[static_cast<std::size_t>(r)];
    QList<quint32> some;
    QList<QPointF> their;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      // Widened by a pixel for the antialiased edges, as the piece's ink is.
      const auto [left, right] = inks[static_cast<std::size_t>(i)];
      const int x0 = static_cast<int>(std::floor(at.x() + left)) - 1;
      const int x1 = static_cast<int>(std::ceil(at.x() + right)) + 1;
      if (!dirty.intersects(QRect(x0, 0, x1 - x0, height))) continue;
      some.push_back(glyphs[i]);
      their.push_back(positions[i]);
    }
    if (some.isEmpty()) continue;
    QGlyphRun part = run;
    part.setGlyphIndexes(some);
    part.setPositions(their);
    p.drawGlyphRun(at, part);
  }
}

void LineLabel::set_line_height(int h) {
  if (h == height_) return;
  height_ = h;
  updateGeometry();
}

}  // namespace fluvert::window

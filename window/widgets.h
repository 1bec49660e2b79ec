// The few widgets the window draws itself: frames with a caption on their
// border, the round activity indicator and buttons whose caption wraps.
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace fluvert::window {

// What a widget draws the same way every time, kept as pictures, one per
// `look` (the widget's own state that changes the picture; a few are kept),
// drawn again only when the widget's size, screen, palette or font changes.
// A picture that `draw` covers with opaque paint (`opaque`) is kept without
// an alpha channel: it is then copied onto the window, not blended.
class PaintCache {
 public:
  const QPixmap& get(const QWidget& w, quint64 look, const std::function<void(QPainter&)>& draw,
                     bool opaque = false);

 private:
  static constexpr std::size_t kMaxPictures = 4;
  std::vector<std::pair<quint64, QPixmap>> pictures_;
  QSize size_;
  qreal ratio_ = 0;
  qint64 palette_ = 0;
  QFont font_;
};

// Draws `text` as QPainter::drawText(r, Qt::AlignCenter, text) draws it in
// the painter's font and pen, pixel for pixel, from the kept glyphs of the
// few characters figures are made of, without laying out and shaping the
// text again (a figure changes on every tick). False, with nothing drawn,
// when it cannot: another character, a text that does not fit in r, a
// right-to-left painter, a font whose glyphs the layout does not set one
// after the other at their own advances.
bool draw_figure_text(QPainter& p, const QRect& r, const QString& text);

class CaptionFrame;

// A widget that its panel draws: hidden from Qt's repaint, it is drawn from
// its kept picture by the panel's one painter, so that the figures or the pin
// boxes that change together cost one paint of the panel and not one of each
// (Qt's bookkeeping and painter cost more than copying the picture). The
// widget stays, with its name, text, colours and place, for whoever looks it
// up.
class PanelPart {
 public:
  virtual ~PanelPart() = default;
  // The part as the widget would paint itself, the widget's size, covering
  // all of it; null when it cannot be drawn from a picture (it then shows and
  // paints itself).
  virtual const QPixmap* picture() = 0;
  CaptionFrame* panel() const { return panel_; }

 protected:
  // Asks for the part to be drawn again: by its panel, or by the widget.
  void changed(QWidget* self);
  // What the part draws has changed with an event of the widget's own (its
  // palette, font, enabled state).
  void change_event(QWidget* self, const QEvent* e);

 private:
  friend class CaptionFrame;
  CaptionFrame* panel_ = nullptr;
};

// A frame with an etched border and its caption set into the top line. It
// paints its own ground.
class CaptionFrame : public QWidget {
 public:
  CaptionFrame(const QString& caption, bool blue_bold, QWidget* parent);
  QString caption() const { return caption_; }
  // The frame draws `part` (a widget inside it) from then on.
  void draw_part(QWidget* w, PanelPart* part);
  // Repaints the place of a part.
  void part_changed(const QWidget* w);

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QFont caption_font() const;
  QRect place_of(const QWidget* w) const;

  QString caption_;
  bool blue_bold_;
  int caption_width_ = -1;   // of the caption in its font, once measured
  int caption_height_ = -1;  // the same
  std::vector<std::pair<QWidget*, PanelPart*>> parts_;
};

// A filled circle in one colour; an invalid colour paints the platform's
// menu colour. It paints the panel's ground around the circle itself, so a
// change of colour repaints the circle alone and not the panel beneath it.
class Indicator : public QWidget {
 public:
  explicit Indicator(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void set_colour(const QColor& c);
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
  PaintCache cache_;
};

// A bordered label of one centred line, as the temperatures and the other
// figures are. A figure changes on every tick but comes back again and again
// (a steady column reads the same few hundredths): the whole label is kept
// as a picture for each of its last texts and copied when one comes back.
// Without a ground of its own it keeps its border only. Any other text
// (rich text, a wrapped line, another alignment) is drawn by QLabel.
class FigureLabel : public QLabel, public PanelPart {
 public:
  using QLabel::QLabel;
  // The label as it paints itself with a ground of its own; null for a text
  // QLabel draws.
  const QPixmap* picture() override;
  // Its text, colours or state were set: drawn again by its panel, or by
  // itself while its text is one QLabel draws.
  void shown_changed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  bool pictured() const;
  void draw_text(QPainter& p);

  static constexpr std::size_t kMaxPictures = 24;
  std::vector<std::pair<QString, QPixmap>> pictures_;  // the last used at the back
  QSize size_;
  qreal ratio_ = 0;
  qint64 palette_ = 0;
  QFont font_;
  bool enabled_ = true;
  QPalette::ColorGroup group_ = QPalette::Active;
  PaintCache border_;
  QPixmap ground_;  // the ground and the border beneath every text
};

// A locked one-line text box, as the pin boxes are: drawn like a text box,
// cheaply, since the run-signal and valve pins change several times a
// control cycle.
class PinBox : public QWidget, public PanelPart {
 public:
  explicit PinBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void set_text(const QString& text);
  QString text() const { return text_; }
  const QPixmap* picture() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  QString text_;
  PaintCache cache_;
};

// A wrapped label whose text changes on every tick (the status line, the
// countdowns) while its height seldom does. Its height is set from outside
// (set_line_height) and its size hints do not depend on its text; placed by
// hand in a widget without a layout, a new text is painted but lays out
// neither the label nor the status bar again.
class LineLabel : public QLabel {
 public:
  explicit LineLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }
  // The height the text needs at width w, as QLabel would lay it out. The
  // width of a text on one line is known from the last text of the same
  // letters (its digits aside), so a clock that moves on shapes no text here.
  int height_for(int w) const;
  void set_line_height(int h);
  int line_height() const { return height_; }
  QSize sizeHint() const override { return {0, height_}; }
  QSize minimumSizeHint() const override { return {0, height_}; }
  int heightForWidth(int) const override { return height_; }
  // Sets the text. A text on one line that follows one on one line repaints
  // only the stretch where the two differ: a clock that moves on repaints its
  // last digits, not the whole line.
  void set_line(const QString& t);
  // The label paints the window's ground beneath itself: a new text then
  // repaints the label alone, not the status bar and the window behind it.
  void paint_own_ground() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  // A plain text on one line is drawn in pieces kept laid out: the runs of
  // letters and each digit, so a clock that moves on shapes no text.
  void paintEvent(QPaintEvent* e) override;

 private:
  bool fits(int w) const;
  bool drawn_in_pieces() const;
  struct Piece {
    QStaticText text;
    qreal advance = 0;
    QRectF ink;  // covers every pixel the piece sets, drawn at 0
    // The same glyphs where the text puts them, with the ink of each from
    // left to right, drawn at 0: a piece the repainted part reaches into at
    // its end draws its glyphs there, not all of them. Empty when the font
    // gives no glyph boxes to trust.
    QList<QGlyphRun> runs;
    std::vector<std::vector<std::pair<qreal, qreal>>> glyph_ink;  // by run, by glyph
  };
  // Draws the glyphs of `piece` at `at` whose ink reaches into `dirty`.
  static void draw_glyphs(QPainter& p, const QPointF& at, const Piece& piece, const QRegion& dirty,
                          int height);
  const Piece& piece(const QString& s);
  struct Placed {
    QString text;
    qreal left = 0;
    qreal advance = 0;
    qreal ink_left = 0, ink_right = 0;  // of the piece drawn at 0
    QRect ink;                          // in the label, the label's height
  };
  // The pieces of the label's text where they are drawn, kept for the text.
  const std::vector<Placed>& placed();

  std::vector<Placed> placed_;
  QString placed_text_;
  QFont placed_font_;
  QRect placed_contents_;

  int height_ = 0;
  QHash<QString, Piece> pieces_;
  QFont pieces_font_;
  mutable int one_line_ = -1;  // the height of one line, once laid out
  mutable QFont measured_font_;
  mutable QString measured_key_;  // the text with its digits as 0
  mutable int measured_width_ = 0;
  mutable int digit_spread_ = 0;  // the widest digit's advance less that of 0
  struct Fits {
    bool valid = false;
    int width = 0;
    QString text;
    QFont font;
    Qt::TextFormat format = Qt::AutoText;
    bool result = false;
  };
  mutable Fits fits_;
};

// A scroll bar that holds a setting. The wheel moves it only once a click on
// it has given it the focus, and only while the pointer stays on it: a wheel
// turned while reading the window moves no threshold or limit.
class SettingBar : public QScrollBar {
 public:
  explicit SettingBar(QWidget* parent);

 protected:
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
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

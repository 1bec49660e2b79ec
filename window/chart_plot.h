// The temperature chart's plot, drawn with QPainter on a picture that is kept
// between ticks: a strip per temperature row on a scale of its own (or one
// strip of 20 to 100 °C for all), the take-off valve as a band under them,
// the time axis with the stops and their reasons.
//
// A tick draws only what it changed: the new pixel columns, after moving the
// shown columns on by those the span slid on (into spare columns kept to
// their right; the picture itself moves only when they are used up). The
// whole picture is drawn anew only when the span, a scale, the rows or the
// size change.
#pragma once

#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "window/chart_columns.h"
#include "window/chart_history.h"

class QPainter;

namespace fluvert::window {

enum class ChartScale { FollowReadings, Full };

class ChartPlot : public QWidget {
 public:
  explicit ChartPlot(QWidget* parent = nullptr);

  // The history to show, drawn at the next whole drawing (the first show's
  // resize): a chart that stays closed keeps no picture.
  void keep_history(const ChartHistory* history) { history_ = history; }
  // What to show; each of these draws the whole picture anew.
  void show_history(const ChartHistory* history);
  void set_range(ChartRange range);
  void set_scale(ChartScale scale);
  // After samples or a stop were added to the history shown: draws what they
  // changed, or the whole when they changed a scale or the span's length.
  void catch_up();

  struct Strip {
    std::uint8_t rows = 0;  // bit k - 1: row k is drawn in this strip
    ValueScale scale;
    int top = 0, height = 0;  // in the picture
  };
  // For the tests and the benchmark: the picture drawn whole on the strips
  // and scales as they stand, which must be the picture the ticks left.
  void paint_whole() { paint_all(); }
  const std::vector<Strip>& strips() const { return strips_; }
  // A copy of the columns shown.
  QImage picture() const;
  bool has_picture() const { return !picture_.isNull(); }
  QRect picture_rect() const;
  const ColumnAxis& axis() const { return columns_.axis(); }
  int full_draws() const { return full_draws_; }
  // Where a reading of row k would be drawn, in widget coordinates: x of the
  // column of ms, y of value; y is -1 when the row has no strip.
  QPoint point_of(int row, long long ms, double value) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // What was drawn last of each line, for the next piece to join it.
  struct Drawn {
    std::size_t next = 0;  // index of the next sample to draw
    long long last_ms = 0;
    std::size_t stops = 0;
    std::array<long long, 4> row_c{};
    std::array<float, 4> row_y{};
    long long threshold_c = 0;
    bool any = false;
    int valve = -1;
  };

  // Lays the strips out, takes their scales from the readings and paints.
  void draw_all();
  // Paints the whole picture on the strips and scales as they stand.
  void paint_all();
  void draw_new(QPainter& p);
  ColumnAxis axis_for() const;
  void lay_out_strips(std::uint8_t rows);
  void set_scales(const ColumnAxis& axis);
  void clear_columns(QPainter& p, long long c0, long long c1);
  void draw_sample(QPainter& p, const ChartSample& s);
  void draw_band(QPainter& p, long long c0, long long c1);
  void move_picture(long long columns);
  int shown_width() const;
  bool scales_suit() const;
  // Where the strips' titles need repainting when they have become `titles`.
  QRegion titles_changed(const QStringList& titles) const;
  // The width of the start of a title, kept per text.
  int prefix_width(const QString& prefix) const;
  // A title laid out once per text.
  const QStaticText& title_text(const QString& name) const;
  // Where the letters after the last one that changed from `was` to `now`
  // begin on the screen (the title starting at x), or -1 when they may
  // have moved.
  int tail_start(const QString& now, const QString& was, int x) const;
  // The title of row k (its name, latest reading and thresholds), made again
  // only when one of the figures in it changed.
  const QString& title_of(int row, const ChartSample* latest) const;
  const Strip* strip_of(int row) const;
  int x_of(long long c) const { return static_cast<int>(c - columns_.axis().first); }
  int y_of(const Strip& s, double value) const;
  void paint_axes(QPainter& p, const QRegion& dirty) const;
  void paint_stops(QPainter& p) const;

  const ChartHistory* history_ = nullptr;
  ChartRange range_ = ChartRange::Hour;
  ChartScale scale_ = ChartScale::FollowReadings;
  // The columns shown start at shown_from_; spare columns follow them.
  QImage picture_;
  int shown_from_ = 0;
  ChartColumns columns_;
  std::vector<Strip> strips_;
  int band_top_ = 0;
  long long utc_offset_ms_ = 0;
  long long grid_ms_ = kMinuteMs;
  Drawn drawn_;
  mutable std::map<long long, QStaticText> time_labels_;
  // The strips' titles with their latest readings, laid out once per text:
  // a steady column shows the same few readings again and again.
  mutable QHash<QString, QStaticText> titles_;
  mutable QHash<QString, int> prefix_widths_;
  struct Title {
    bool made = false;
    std::array<std::uint32_t, 4> figures{};  // the bits of the floats in it; 0: no sample
    QString text;
  };
  mutable std::array<Title, 4> title_texts_;
  mutable QFont prefix_font_;
  // The titles as the last catch-up left them, to repaint them only when a
  // reading in them changed.
  QStringList shown_titles_;
  int full_draws_ = 0;
};

}  // namespace fluvert::window

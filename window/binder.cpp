#include "window/binder.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "window/widgets.h"

namespace fluvert::window {

namespace {

QColor qcolour(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// The text a widget was last given, so that a refresh compares the field
// with it and builds no QString while nothing changed.
struct Shown {
  bool moved(const std::string& now) const { return !valid || now != text; }
  bool changed(const std::string& now) {
    if (valid && now == text) return false;
    text = now;
    valid = true;
    return true;
  }
  std::string text;
  bool valid = false;
  const QWidget* view = nullptr;    // the frame of the window that holds the widget
  const PanelPart* part = nullptr;  // a widget its panel draws is hidden, yet seen
};

// A text in a view that is not shown, or in one that lies outside the window
// (the service panel), waits until it is shown: setting it would lay it out
// for nothing on every tick. Views are shown, hidden and moved as a whole, so
// a widget looks at its view alone.
bool in_view(const QWidget* w, Shown& shown) {
  if (!shown.view) {
    const QWidget* win = w->window();
    shown.view = w;
    while (shown.view->parentWidget() && shown.view->parentWidget()->parentWidget() &&
           shown.view->parentWidget()->parentWidget() != win)
      shown.view = shown.view->parentWidget();
  }
  const QWidget* view = shown.view;
  if ((w->isHidden() && !(shown.part && shown.part->panel())) || view->isHidden()) return false;
  const QWidget* holder = view->parentWidget();
  const QWidget* win = holder ? holder->parentWidget() : nullptr;
  return !win || view->geometry().translated(holder->pos()).intersects(win->rect());
}

// The value a widget was last given. A refresh touches the widget only when
// the field has moved since; a user action on the widget forgets the value,
// as the widget may have changed itself (a check mark toggles on its click).
template <typename T>
struct Last {
  bool moved(const T& now) const { return !valid || !(now == value); }
  bool changed(const T& now) {
    if (valid && now == value) return false;
    value = now;
    valid = true;
    return true;
  }
  T value{};
  bool valid = false;
};

void set_text(QLabel* w, const std::string& text) {
  const QString t = qs(text);
  if (w->text() != t) w->setText(t);
}

void set_colours(QWidget* w, const Label& field) {
  QPalette p = w->palette();
  const QColor back = qcolour(field.back);
  const QColor fore = qcolour(field.fore);
  if (p.color(QPalette::Active, QPalette::Window) == back &&
      p.color(QPalette::Active, QPalette::WindowText) == fore)
    return;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, back);
    p.setColor(group, QPalette::WindowText, fore);
  }
  p.setColor(QPalette::Disabled, QPalette::Window, back);
  w->setPalette(p);
}

}  // namespace

void Binder::label(QLabel* w, const Label* field, bool coloured) {
  if (coloured) w->setAutoFillBackground(true);
  auto* figure = dynamic_cast<FigureLabel*>(w);
  Shown first;
  first.part = figure;
  bind(w, [w, field, coloured, figure, shown = first, enabled = Last<bool>(),
           colours = Last<std::pair<Rgb, Rgb>>()]() mutable {
    // The field is compared with what the widget shows before the widget is
    // looked at: most fields stand still from one event to the next.
    const bool text_moved = shown.moved(field->text);
    const bool enabled_moved = enabled.moved(field->enabled);
    const bool colours_moved = coloured && colours.moved({field->back, field->fore});
    if (!(text_moved || enabled_moved || colours_moved) || !in_view(w, shown)) return;
    if (shown.changed(field->text)) {
      set_text(w, field->text);
      if (figure) figure->shown_changed();
    }
    if (enabled.changed(field->enabled)) w->setEnabled(field->enabled);
    if (coloured && colours.changed({field->back, field->fore})) set_colours(w, *field);
  });
}

void Binder::text(QLabel* w, const std::string* field) {
  bind(w, [w, field, shown = Shown()]() mutable {
    if (shown.moved(*field) && in_view(w, shown) && shown.changed(*field)) set_text(w, *field);
  });
}

void Binder::edit(QLineEdit* w, std::string* field) {
  QObject::connect(w, &QLineEdit::textEdited, w, [this, field](const QString& t) {
    act([field, t] { *field = t.toStdString(); });
  });
  bind(w, [w, field, shown = Shown()]() mutable {
    if (!shown.moved(*field) || !in_view(w, shown) || !shown.changed(*field)) return;
    const QString t = qs(*field);
    if (w->text() != t) {
      const QSignalBlocker quiet(w);
      w->setText(t);
    }
  });
}

void Binder::box(PinBox* w, const std::string* field) {
  bind(w, [w, field, shown = Shown()]() mutable {
    if (shown.changed(*field)) w->set_text(qs(*field));
  });
}

void Binder::bar(QScrollBar* w, Bar* field, int trough_steps) {
  w->setRange(field->min(), field->max());
  w->setSingleStep(1);
  w->setPageStep(trough_steps);
  // Like the bars of the design, a drag counts as one change when it ends.
  w->setTracking(false);
  auto shown = std::make_shared<Last<std::pair<int, bool>>>();
  QObject::connect(w, &QScrollBar::valueChanged, w, [this, field, shown](int v) {
    shown->valid = false;
    act([field, v] { field->set(bar_to_widget(*field, v)); });
  });
  bind(w, [w, field, shown] {
    const int v = bar_to_widget(*field, field->value());
    if (!shown->changed({v, field->enabled})) return;
    const QSignalBlocker quiet(w);
    if (w->value() != v) w->setValue(v);
    w->setEnabled(field->enabled);
  });
}

void Binder::check(QCheckBox* w, CheckBox* field, Handler after) {
  auto shown = std::make_shared<Last<std::pair<int, bool>>>();
  QObject::connect(w, &QCheckBox::clicked, w, [this, field, after, shown] {
    shown->valid = false;
    act([field, after] {
      field->set(field->value() == 1 ? 0 : 1);
      if (after) after();
    });
  });
  bind(w, [w, field, shown] {
    if (!shown->changed({field->value(), field->enabled})) return;
    const QSignalBlocker quiet(w);
    const Qt::CheckState want = field->value() == 1   ? Qt::Checked
                                : field->value() == 2 ? Qt::PartiallyChecked
                                                      : Qt::Unchecked;
    if (w->checkState() != want) w->setCheckState(want);
    w->setEnabled(field->enabled);
  });
}

void Binder::button(QAbstractButton* w, Handler handler, const bool* enabled) {
  QObject::connect(w, &QAbstractButton::clicked, w, [this, handler] { act(handler); });
  if (enabled)
    bind(w, [w, enabled, shown = Last<bool>()]() mutable {
      if (shown.changed(*enabled)) w->setEnabled(*enabled);
    });
}

void Binder::action(QAction* a, Handler handler, const bool* mark) {
  a->setCheckable(mark != nullptr);
  auto shown = std::make_shared<MarkShown>();
  QObject::connect(a, &QAction::triggered, a, [this, handler, shown] {
    // Qt has toggled the check mark itself; the next refresh sets it again.
    shown->valid = false;
    if (handler)
      act(handler);
    else
      act([] {});
  });
  if (!mark) return;
  // The check marks (some ninety menu items) are refreshed together by one
  // binding, at the place of the first: most refreshes find every mark as
  // it was shown.
  if (marks_.empty())
    on_refresh([this] {
      for (Mark& m : marks_) {
        if (m.shown->valid && m.shown->value == *m.field) continue;
        m.shown->value = *m.field;
        m.shown->valid = true;
        const QSignalBlocker quiet(m.action);
        if (m.action->isChecked() != *m.field) m.action->setChecked(*m.field);
      }
    });
  marks_.push_back({a, mark, shown});
}

void Binder::enabled(QAction* a, const bool* flag) {
  on_refresh([a, flag, shown = Last<bool>()]() mutable {
    if (shown.changed(*flag)) a->setEnabled(*flag);
  });
}

void Binder::bind(const QWidget* w, Handler f) { bindings_.push_back({w, -1, std::move(f)}); }

void Binder::find_views() {
  // A view is a panel of the window's central widget: the ancestor of the
  // widget whose grandparent is the window. A widget outside any view (in a
  // window of its own, or not yet placed) is always refreshed.
  for (; viewed_ < bindings_.size(); ++viewed_) {
    Binding& b = bindings_[viewed_];
    if (!b.widget) continue;
    const QWidget* win = b.widget->window();
    const QWidget* view = b.widget;
    while (view->parentWidget() && view->parentWidget()->parentWidget() &&
           view->parentWidget()->parentWidget() != win)
      view = view->parentWidget();
    if (view == b.widget || !view->parentWidget() || view->parentWidget()->parentWidget() != win)
      continue;
    const auto at = std::find(views_.begin(), views_.end(), view);
    b.view = static_cast<int>(at - views_.begin());
    if (at == views_.end()) views_.push_back(view);
  }
}

namespace {

// A view is seen when it is shown, reaches into the window and no view in
// front of it (created later, so drawn over it) fills all of its place.
bool seen(const QWidget* view) {
  if (view->isHidden()) return false;
  const QWidget* holder = view->parentWidget();
  const QWidget* win = holder->parentWidget();
  const QRect place = view->geometry();
  if (!place.translated(holder->pos()).intersects(win->rect())) return false;
  const QObjectList& siblings = holder->children();
  for (auto it = siblings.end(); it != siblings.begin();) {
    const QObject* o = *--it;
    if (o == view) break;
    const auto* front = qobject_cast<const QWidget*>(o);
    if (front && !front->isHidden() && front->autoFillBackground() &&
        front->geometry().contains(place))
      return false;
  }
  return true;
}

}  // namespace

void Binder::refresh() {
  if (viewed_ < bindings_.size()) find_views();
  bool shown[32];
  const std::size_t n = std::min<std::size_t>(views_.size(), std::size(shown));
  for (std::size_t i = 0; i < n; ++i) shown[i] = seen(views_[i]);
  for (const Binding& b : bindings_)
    if (b.view < 0 || static_cast<std::size_t>(b.view) >= n || shown[b.view]) b.show();
}

}  // namespace fluvert::window

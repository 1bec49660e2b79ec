// Binds widgets to fields of the control state. The state is the only state:
// a user action writes the field or calls the core's handler through act(),
// and refresh() shows every field as it now stands, with the widgets' own
// signals blocked so that showing a value never counts as a user action.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/fields.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QWidget;

namespace fluvert::window {
class PinBox;
}

namespace fluvert::window {

using Handler = std::function<void()>;

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

class Binder {
 public:
  using Act = std::function<void(const Handler&)>;
  explicit Binder(Act act) : act_(std::move(act)) {}

  // A label: caption and enabled flag; a bordered label also its colours.
  void label(QLabel* w, const Label* field, bool coloured);
  // A label whose caption is a plain text field.
  void text(QLabel* w, const std::string* field);
  // A text box that the operator types into.
  void edit(QLineEdit* w, std::string* field);
  // A locked one-line box that shows a text field.
  void box(PinBox* w, const std::string* field);
  // A vertical scroll bar whose top end is the larger value. An arrow moves
  // it by one, a click in its trough by `trough_steps` arrow steps.
  void bar(QScrollBar* w, Bar* field, int trough_steps = 1);
  // A check box; `after` runs once the click has set the field.
  void check(QCheckBox* w, CheckBox* field, Handler after = {});
  void button(QAbstractButton* w, Handler handler, const bool* enabled = nullptr);
  // A menu item, with its check mark when it has one.
  void action(QAction* a, Handler handler, const bool* mark = nullptr);
  // The greying of a menu or any other widget.
  void enabled(QAction* a, const bool* flag);

  void on_refresh(Handler f) { bind(nullptr, std::move(f)); }
  // Shows every field. The bindings of a view that is hidden, lies outside
  // the window or is covered by a view in front of it are passed over
  // without a look at their fields; each shows its field again once its
  // view is seen, as it compares the field with what its widget last showed.
  void refresh();
  void act(const Handler& h) const { act_(h); }

 private:
  struct Binding {
    const QWidget* widget;  // none: always refreshed
    int view;               // index into views_, -1: always refreshed
    Handler show;
  };
  void bind(const QWidget* w, Handler f);
  void find_views();

  // A menu item's check mark and what it last showed; a click forgets that.
  struct MarkShown {
    bool value = false;
    bool valid = false;
  };
  struct Mark {
    QAction* action;
    const bool* field;
    std::shared_ptr<MarkShown> shown;
  };

  Act act_;
  std::vector<Binding> bindings_;
  std::vector<Mark> marks_;
  std::vector<const QWidget*> views_;
  std::size_t viewed_ = 0;  // bindings whose view has been looked for
};

// The widget value of a bar: Qt's vertical bars have their minimum at the top.
inline int bar_to_widget(const Bar& b, int value) { return b.min() + b.max() - value; }

}  // namespace fluvert::window

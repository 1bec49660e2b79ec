// Small makers for the controls of the window's panels, placed in twips.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "window/twips.h"
#include "window/widgets.h"

namespace fluvert::window {

// A click in the trough of a bar in tenths of a degree moves it by 1.0 °C,
// ten arrow steps; the other bars (Interval, the manual rate) move by one.
inline constexpr int kTenthsTroughSteps = 10;

// A label; a bordered one is centred and bold, like the value labels of the
// temperature panel.
inline QLabel* make_label(QWidget* parent, const QString& name, QRect r, const QString& text = {},
                          bool bordered = false) {
  QLabel* l = bordered ? new FigureLabel(text, parent) : new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(r);
  // The panels are laid out by hand: a label keeps its designed size, and a
  // new text (a figure changes on every tick) asks no layout to look at it.
  l->setFixedSize(r.size());
  if (bordered) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

// A bordered label of a plain text field, white like the value labels.
inline QLabel* make_value_label(QWidget* parent, const QString& name, QRect r) {
  QLabel* l = make_label(parent, name, r, {}, true);
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, Qt::white);
  l->setPalette(p);
  return l;
}

inline QScrollBar* make_bar(QWidget* parent, const QString& name, QRect r) {
  auto* b = new SettingBar(parent);
  b->setObjectName(name);
  b->setGeometry(r);
  return b;
}

inline QLineEdit* make_edit(QWidget* parent, const QString& name, QRect r) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(r);
  return e;
}

// "V(3)" is named "V_3", "pin(0)" "pin_0".
inline QString indexed_name(const char* base, int i) {
  return QString::fromLatin1(base) + '_' + QString::number(i);
}

}  // namespace fluvert::window

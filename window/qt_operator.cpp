#include "window/qt_operator.h"

#include <QLocale>
#include <QMessageBox>
#include <iostream>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fluvert::window {

void QtOperator::message(const std::string& text) {
  // The text is in the journal already; a box nobody will close would hold
  // the ending program in its handler.
  if (closing_) return;
  QMessageBox box(window_);
  box.setWindowTitle(QString::fromUtf8(kProgramTitle));
  box.setIcon(QMessageBox::NoIcon);
  box.setText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  // The message must not hide behind the window that stays on top.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  open_ = &box;
  box.exec();
  open_ = nullptr;
}

void QtOperator::close_messages() {
  closing_ = true;
  if (open_) open_->done(QMessageBox::Ok);
}

bool QtOperator::confirm(const std::string& text) {
  QMessageBox box(window_);
  box.setWindowTitle(QString::fromUtf8(kProgramTitle));
  box.setIcon(QMessageBox::Warning);
  box.setText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec() == QMessageBox::Yes;
}

void QtOperator::diagnose(const std::string& text) {
  QString t = QString::fromStdString(text);
  std::cerr << t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString() << "\n";
}

void QtOperator::keep_on_top() {
  if (!window_) return;
  if (!(window_->windowFlags() & Qt::WindowStaysOnTopHint)) {
    // Changing the flags of a shown window hides it; show it again in place.
    const bool was_visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (was_visible) window_->show();
  }
#ifdef Q_OS_WIN
  if (window_->isVisible())
    SetWindowPos(reinterpret_cast<HWND>(window_->winId()), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
#endif
}

NumberFormat qt_number_format() {
  NumberFormat fmt;
  const QString point = QLocale::system().decimalPoint();
  if (point.size() == 1 && point.at(0).unicode() < 0x80) fmt.decimal = point.at(0).toLatin1();
  return fmt;
}

}  // namespace fluvert::window

#include "window/path_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

#include "window/twips.h"

namespace fluvert::window {

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Every directory from the root down to dir, the root first.
QStringList ancestors(const QString& dir) {
  QStringList chain;
  QDir d(dir);
  for (;;) {
    chain.prepend(d.absolutePath());
    if (d.isRoot() || !d.cdUp()) break;
  }
  return chain;
}

}  // namespace

PathPanel::PathPanel(const PathPanelNames& names, std::string* path_field, Handler apply,
                     std::string* news, Binder& binder, QWidget* parent)
    : CaptionFrame(QString::fromUtf8(names.caption), true, parent),
      path_field_(path_field),
      news_(news),
      binder_(binder) {
  setObjectName(names.frame);
  drives_ = new QComboBox(this);
  drives_->setObjectName(names.drive);
  drives_->setGeometry(twips_rect(120, 240, 1980, 315));
  dirs_ = new QListWidget(this);
  dirs_->setObjectName(names.dir);
  dirs_->setGeometry(twips_rect(120, 600, 1980, 1440));
  files_ = new QListWidget(this);
  files_->setObjectName(names.file);
  files_->setGeometry(twips_rect(2160, 240, 1935, 1845));
  auto* ok = new WrapButton(QStringLiteral("Применить"), this);
  ok->setObjectName(names.apply);
  ok->setGeometry(twips_rect(1080, 2100, 1455, 375));
  status_ = new QLabel(this);
  status_->setObjectName(QString::fromUtf8(names.frame) + "_status");
  status_->setGeometry(twips_rect(2595, 2100, 1500, 375));
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0)"));
  path_ = new QLineEdit(this);
  path_->setObjectName(names.path);
  path_->setGeometry(twips_rect(120, 2520, 3975, 375));

  binder_.edit(path_, path_field_);
  binder_.button(ok, std::move(apply));

  connect(drives_, &QComboBox::activated, this, [this](int index) { set_drive(index); });
  connect(dirs_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { set_directory(item->data(Qt::UserRole).toString()); });
  connect(files_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { file_clicked(item); });

  // The lists start where the program was started, not where the box
  // points. They are filled when the panel is shown (showEvent lists its
  // folder anew each time), not here as well: the program's start does not
  // wait for two folders to be listed twice.
  fill_drives();
  const QDir start(QDir::currentPath());
  dir_ = start.exists() && start.isReadable() ? QDir::cleanPath(start.absolutePath())
                                              : QDir::rootPath();
}

void PathPanel::fill_drives() {
  QStringList roots;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    // Single files bound into the tree (as containers do) are no drives.
    if (v.isValid() && QFileInfo(v.rootPath()).isDir()) roots << v.rootPath();
  }
  roots.removeDuplicates();
  std::sort(roots.begin(), roots.end());
  const QString own = QStorageInfo(QDir::currentPath()).rootPath();
  for (const QString& r : roots) drives_->addItem(native(r), r);
  drive_index_ = std::max(0, static_cast<int>(roots.indexOf(own)));
  drives_->setCurrentIndex(drive_index_);
}

bool PathPanel::set_drive(int index) {
  const QString root = drives_->itemData(index).toString();
  const QStorageInfo info(root);
  if (root.isEmpty() || !info.isValid() || !info.isReady()) {
    fail(QStringLiteral("Диск не готов: ") + native(root));
    drives_->setCurrentIndex(drive_index_);
    return false;
  }
  const QString cwd = QDir::currentPath();
  const QString target = QStorageInfo(cwd).rootPath() == info.rootPath() ? cwd : root;
  if (!set_directory(target)) {
    drives_->setCurrentIndex(drive_index_);
    return false;
  }
  drive_index_ = index;
  return true;
}

bool PathPanel::set_directory(const QString& dir) {
  if (go_to(dir)) return true;
  fail(QStringLiteral("Каталог недоступен: ") + native(dir));
  return false;
}

bool PathPanel::go_to(const QString& dir) {
  const QDir d(dir);
  if (dir.isEmpty() || !d.exists() || !d.isReadable()) return false;
  dir_ = QDir::cleanPath(d.absolutePath());
  fill_directories();
  fill_files();
  status_->clear();
  status_->setToolTip({});
  return true;
}

void PathPanel::showEvent(QShowEvent* e) {
  CaptionFrame::showEvent(e);
  if (!go_to(dir_)) go_to(QDir::currentPath());
}

void PathPanel::fill_directories() {
  dirs_->clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QStringList chain = ancestors(dir_);
  int depth = 0;
  for (const QString& p : chain) {
    const QString name = depth == 0 ? native(p) : QDir(p).dirName();
    auto* item = new QListWidgetItem(open, QString(depth * 2, ' ') + name, dirs_);
    item->setData(Qt::UserRole, p);
    ++depth;
  }
  dirs_->setCurrentRow(static_cast<int>(chain.size()) - 1);
  const QDir d(dir_);
  for (const QString& sub :
       d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(closed, QString(depth * 2, ' ') + sub, dirs_);
    item->setData(Qt::UserRole, d.filePath(sub));
  }
}

void PathPanel::fill_files() {
  files_->clear();
  files_->addItems(QDir(dir_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void PathPanel::file_clicked(QListWidgetItem* item) {
  // QDir joins without doubling the separator after a root such as "C:\".
  const std::string path = native(QDir(dir_).filePath(item->text())).toStdString();
  std::string* field = path_field_;
  binder_.act([field, path] { *field = path; });
}

void PathPanel::fail(const QString& text) {
  status_->setText(text);
  status_->setToolTip(text);
  std::string* news = news_;
  const std::string message = text.toStdString();
  binder_.act([news, message] { *news = message; });
}

}  // namespace fluvert::window

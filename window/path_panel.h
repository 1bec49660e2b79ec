// A path panel: drive, directory and file lists that fill the path text box
// with the full path of the clicked file. The box is the stored setting and
// stays editable; the lists are only a way to fill it, and where they stand
// (drive and directory) is the operator's own business, kept here.
#pragma once

#include <QString>
#include <string>

#include "window/binder.h"
#include "window/widgets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace fluvert::window {

struct PathPanelNames {
  const char* frame;    // "F_1"
  const char* caption;  // "Путь и имя лог-файла ТемпКипера"
  const char* drive;    // "Drive1"
  const char* dir;      // "Dir1"
  const char* file;     // "File1"
  const char* apply;    // "OK"
  const char* path;     // "LogPath_1"
};

class PathPanel : public CaptionFrame {
 public:
  PathPanel(const PathPanelNames& names, std::string* path_field, Handler apply, std::string* news,
            Binder& binder, QWidget* parent);

  // Moves the directory list (and with it the file list) to a directory.
  // A directory that cannot be listed keeps the previous one, says so and
  // returns false.
  bool set_directory(const QString& dir);
  // Moves the lists to a drive: the program's own directory when it lies on
  // that drive, else the drive's root. A drive that is not ready keeps the
  // previous one and says so.
  bool set_drive(int index);

  QString directory() const { return dir_; }

 protected:
  // The folder may have changed since the panel was last open.
  void showEvent(QShowEvent* e) override;

 public:
  QComboBox* drive_list() const { return drives_; }
  QListWidget* directory_list() const { return dirs_; }
  QListWidget* file_list() const { return files_; }

 private:
  bool go_to(const QString& dir);
  void fill_drives();
  void fill_directories();
  void fill_files();
  void file_clicked(QListWidgetItem* item);
  void fail(const QString& text);

  std::string* path_field_;
  std::string* news_;
  Binder& binder_;
  QComboBox* drives_;
  QListWidget* dirs_;
  QListWidget* files_;
  QLineEdit* path_;
  QLabel* status_;
  QString dir_;
  int drive_index_ = -1;
};

}  // namespace fluvert::window

// The application's style: the path panel's folders are the Fusion style's
// own pictures, and showing the panel loads none of Qt's image plugins.
#include "window/later_icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "window/binder.h"
#include "window/path_panel.h"

namespace fluvert {
namespace {

// How many of Qt's image format plugins this process has mapped.
int image_plugins_mapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return -1;
  int n = 0;
  for (const QByteArray& line : maps.readAll().split('\n')) n += line.contains("/imageformats/");
  return n;
}

QImage picture(const QIcon& icon, QIcon::State state = QIcon::Off) {
  return icon.pixmap(QSize(16, 16), QIcon::Normal, state).toImage();
}

TEST(LaterIconsStyle, ShownPathPanelHasTheFusionFoldersAndLoadsNoImagePlugin) {
  qApp->setStyle(new window::LaterIconsStyle(QStyleFactory::create(QStringLiteral("fusion"))));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Logs")));
  std::string path, news;
  window::Binder binder([](const window::Handler& h) { h(); });
  window::PathPanel panel(
      {"F_1", "Path", "Drive1", "Dir1", "File1", "OK", "LogPath_1"}, &path, [] {}, &news, binder,
      nullptr);
  panel.show();
  ASSERT_TRUE(panel.set_directory(dir.path()));
  EXPECT_EQ(image_plugins_mapped(), 0);

  QListWidget* dirs = panel.directory_list();
  ASSERT_GE(dirs->count(), 2);
  const QIcon open = dirs->item(0)->icon();                    // the root, open
  const QIcon closed = dirs->item(dirs->count() - 1)->icon();  // "Logs", closed
  ASSERT_TRUE(dirs->item(dirs->count() - 1)->text().endsWith(QStringLiteral("Logs")));
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
  struct Case {
    const char* name;
    QIcon shown;
    QStyle::StandardPixmap icon;
  };
  for (const Case& c : {Case{"open", open, QStyle::SP_DirOpenIcon},
                        Case{"closed", closed, QStyle::SP_DirClosedIcon}}) {
    const QIcon want = fusion->standardIcon(c.icon);
    EXPECT_EQ(c.shown.availableSizes(), want.availableSizes()) << c.name;
    for (QIcon::State state : {QIcon::Off, QIcon::On})
      EXPECT_EQ(picture(c.shown, state), picture(want, state)) << c.name;
  }
}

}  // namespace
}  // namespace fluvert

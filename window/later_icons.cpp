#include "window/later_icons.h"

#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>

namespace fluvert::window {

namespace {

// An icon whose pictures are made the first time one is asked for.
class LaterIcon : public QIconEngine {
 public:
  explicit LaterIcon(std::function<QIcon()> make)
      : state_(std::make_shared<State>(State{std::move(make), {}, false})) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QString key() const override { return QStringLiteral("LaterIcon"); }
  QIconEngine* clone() const override { return new LaterIcon(*this); }

 private:
  struct State {
    std::function<QIcon()> make;
    QIcon icon;
    bool made;
  };
  const QIcon& icon() {
    if (!state_->made) {
      state_->icon = state_->make();
      state_->made = true;
    }
    return state_->icon;
  }
  std::shared_ptr<State> state_;  // shared by the copies Qt makes of the icon
};

// The folder's picture as the Fusion style draws it where no icon theme
// and no platform's own icons stand in: its 16-pixel PNG among Qt's
// resources, read as PNG without asking the image plugins what it is.
// A null icon where that is not the style's answer or cannot be read.
QIcon folder_picture(const QStyle* base, QStyle::StandardPixmap icon) {
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
  if (!base || base->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
      !QIcon::themeName().isEmpty())
    return {};
  const char* file = icon == QStyle::SP_DirOpenIcon
                         ? ":/qt-project.org/styles/commonstyle/images/diropen-16.png"
                         : ":/qt-project.org/styles/commonstyle/images/dirclosed-16.png";
  QImageReader reader(QString::fromLatin1(file), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QIcon(QPixmap::fromImage(image));
#else
  (void)base;
  (void)icon;
  return {};
#endif
}

}  // namespace

QIcon LaterIconsStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                    const QWidget* widget) const {
  if (icon == SP_DirOpenIcon || icon == SP_DirClosedIcon) {
    QIcon picture = folder_picture(baseStyle(), icon);
    return picture.isNull() ? QProxyStyle::standardIcon(icon, option, widget) : picture;
  }
  if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
    return QProxyStyle::standardIcon(icon, option, widget);
  // Made without an option or a widget, which may be gone by then.
  QPointer<const QStyle> base = baseStyle();
  return QIcon(new LaterIcon([base, icon] { return base ? base->standardIcon(icon) : QIcon(); }));
}

}  // namespace fluvert::window

// Placeholder entry until the operator window lands.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label("Флюверт");
  label.show();
  return app.exec();
}

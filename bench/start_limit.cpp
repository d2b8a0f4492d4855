// The limit of the desktop program's start: an empty main window of the same
// size, shown, in a program linked with Qt Widgets alone.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1180, 820);
  window.show();
  return app.exec();
}

#include <QApplication>

#include "TForm1.h"

// Korva: the one window, with its design values at every start; closing it ends the program.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Korva");
  TForm1 Form1;
  Form1.show();
  return application.exec();
}

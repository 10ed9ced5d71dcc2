// korva-time-qt-window TARGET SOURCE: builds the Qt main window, runs it over the two folders
// with backups off, as korva-sync --no-backups would, and prints how many seconds the run took
// in the window, from the press of Start until the window takes input again; then the log
// box's lines, one a line. Needs no display when QT_QPA_PLATFORM=offscreen. bench/run.sh
// compares it with korva-sync on the same folders.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>

#include "gui/qt/TForm1.h"

namespace {

// Ends the event loop once the watched button takes input again.
class TEnabledAgain : public QObject {
 public:
  explicit TEnabledAgain(QToolButton& button) : button_(button) {
    button_.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &button_ && event->type() == QEvent::EnabledChange && button_.isEnabled()) {
      QApplication::exit(0);
    }
    return false;
  }

 private:
  QToolButton& button_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fputs("usage: korva-time-qt-window TARGET SOURCE\n", stderr);
    return 2;
  }
  TForm1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fputs("korva-time-qt-window: the window was never shown\n", stderr);
    return 1;
  }
  form.findChild<QLineEdit*>("D1")->setText(QFile::decodeName(argv[1]));
  form.findChild<QLineEdit*>("D2")->setText(QFile::decodeName(argv[2]));
  form.findChild<QCheckBox*>("bakCheckBox")->setChecked(false);
  form.findChild<QCheckBox*>("copyCheckBox")->setChecked(false);

  // A run that fails says so in a message box, which would wait for a user forever.
  QTimer failed;
  QObject::connect(&failed, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "korva-time-qt-window: the run failed: %s\n",
                   box->text().toLocal8Bit().constData());
      std::exit(1);
    }
  });
  failed.start(100);

  auto* start = form.findChild<QToolButton*>("SpeedButton3");
  TEnabledAgain enabledAgain(*start);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(start, Qt::LeftButton);
  if (start->isEnabled()) {
    std::fputs("korva-time-qt-window: Start did not start a run\n", stderr);
    return 1;
  }
  application.exec();
  const double took = static_cast<double>(clock.nsecsElapsed()) / 1e9;

  std::printf("%.4f\n", took);
  const QAbstractItemModel& lines = *form.findChild<QListView*>("Memo1")->model();
  for (int row = 0; row < lines.rowCount(); ++row) {
    std::puts(QFile::encodeName(lines.index(row, 0).data().toString()).constData());
  }
  return 0;
}

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TForm1.h"

// Korva: the one window, with its design values at every start; closing it ends the program.
// Its help and version need no display, so they are answered before Qt looks for one.

namespace {

constexpr int kNoWindow = 2;

// The manual page is made from this text and the version line (by help2man).
constexpr const char* kUsage =
    "Usage: korva [--help] [--version]\n"
    "Opens Korva's window, which brings the history files of a target folder up to date\n"
    "from those of a source folder: type or pick the two folders, set the options and\n"
    "press Start (or Enter). The source folder is only read, unless the box for both\n"
    "ways is ticked: then it is brought up to date from the target too, with backups of\n"
    "its own. Nothing is stored between starts.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Where there is no display to show the window on, korva says so in one line on\n"
    "stderr and exits with status 2. korva-sync does the same work from the command line\n"
    "(korva-sync --help).\n";

// What Qt says while it looks for a display, held until it is known whether one was found.
struct THeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<THeldMessage> heldMessages;

// Qt gives up on a display it cannot reach with a fatal message, which would abort the
// program and blame its installation; the user is told why instead, in one line.
void HoldUntilADisplayIsFound(QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
  if (type != QtFatalMsg) {
    heldMessages.push_back({type, context.category, text});
    return;
  }
  QString why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
  if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    QStringList said;
    for (const THeldMessage& held : heldMessages) said << held.text.trimmed();
    why = said.join(QStringLiteral("; "));
  }
  std::fprintf(stderr,
               "korva: no display to show the window on (%s); korva-sync works from the "
               "command line\n",
               qPrintable(why));
  std::_Exit(kNoWindow);
}

// Says what was held, now that the program goes on.
void PassHeldMessagesOn() {
  for (const THeldMessage& held : heldMessages) {
    const QMessageLogger logger(nullptr, 0, nullptr, held.category.constData());
    switch (held.type) {
      case QtDebugMsg:
        logger.debug("%s", qPrintable(held.text));
        break;
      case QtInfoMsg:
        logger.info("%s", qPrintable(held.text));
        break;
      default:
        logger.warning("%s", qPrintable(held.text));
        break;
    }
  }
  heldMessages.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korva %s\n", KORVA_VERSION);
      return 0;
    }
  }

  const QtMessageHandler before = qInstallMessageHandler(HoldUntilADisplayIsFound);
  QApplication application(argc, argv);
  qInstallMessageHandler(before);
  PassHeldMessagesOn();

  QApplication::setApplicationName("Korva");
  TForm1 Form1;
  Form1.show();
  return application.exec();
}

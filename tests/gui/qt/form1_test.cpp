#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/qt/TForm1.h"
#include "run/sync_folders.h"
#include "support/first_copy_fails.h"
#include "support/history_builder.h"
#include "support/system_errors.h"
#include "ui/form1_defaults.h"
#include "ui/form1_layout.h"

using namespace testing_history;

namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QStringList MemoLines(TForm1& form) {
  const QAbstractItemModel& lines = *form.findChild<QListView*>("Memo1")->model();
  QStringList shown;
  for (int row = 0; row < lines.rowCount(); ++row) shown << lines.index(row, 0).data().toString();
  return shown;
}

QString Caption(const char* outcome) {
  return QString("Form1 — ") + outcome;
}

QStringList Sorted(QStringList lines) {
  lines.sort();
  return lines;
}

void WriteFile(const QString& path, const Bytes& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

Bytes ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

// Answers the message boxes that turn up while it lives, as a user pressing OK would, and
// keeps what each one said.
class MessageBoxAnswerer {
 public:
  struct Seen {
    QMessageBox::Icon icon;
    QString text;
    QWidget* parent;
    QMessageBox::StandardButtons buttons;
  };

  // A box that has the button `answer` gets it pressed; any other is accepted.
  explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) {
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back({box->icon(), box->text(), box->parentWidget(), box->standardButtons()});
        if (QAbstractButton* button = box->button(answer)) {
          button->click();
        } else {
          box->accept();
        }
      }
    });
    timer_.start(10);
  }

  std::vector<Seen> seen;

 private:
  QTimer timer_;
};

// Presses Start and waits until the run it starts is over and reported.
void RunToTheEnd(TForm1& form) {
  QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 30000);
}

// Holds a run at each file it finishes until the test lets it go on, so that the test sees
// the window at every step of the run, and knows the run is still under way while it looks.
class TSteppedObserver : public TSyncObserver {
 public:
  void FilesDone(int done, int) override {
    std::unique_lock lock(mutex_);
    if (done == 0) ++runs_;
    heldAt_ = done;
    released_.wait(lock, [this, done] { return releasedUpTo_ >= done; });
  }
  int Runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
  }
  // The count of finished files the run is held at, or -1 before it is held at any.
  int HeldAt() const {
    const std::lock_guard lock(mutex_);
    return heldAt_;
  }
  // Lets the run go on past `done` finished files.
  void ReleaseUpTo(int done) {
    const std::lock_guard lock(mutex_);
    releasedUpTo_ = std::max(releasedUpTo_, done);
    released_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int runs_ = 0;
  int heldAt_ = -1;
  int releasedUpTo_ = -1;
};

// Makes each name of a run take a while from its start, so that each is a group of its own.
class TPacedObserver : public TSyncObserver {
 public:
  void NameBegun(const std::string&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

// Sets an environment variable while it lives; what it was before comes back afterwards.
class TEnvironment {
 public:
  TEnvironment(const char* name, const QByteArray& value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~TEnvironment() { wasSet_ ? qputenv(name_, before_) : qunsetenv(name_); }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  const char* name_;
  bool wasSet_;
  QByteArray before_;
};

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Two history files' worth of events; e1 and e3 are in both folders, e2 only in the source.
const Bytes e1 = Event(1, 100, 1.0, "", "first");
const Bytes e2 = Event(1, 200, 2.0, "", "second");
const Bytes e3 = Event(2, 100, 3.0, "i", "third");

// `count` pairs of files, file0, file1…: each merge adds one record to its target.
void WritePairsToMerge(const QTemporaryDir& target, const QTemporaryDir& source, int count) {
  for (int i = 0; i < count; ++i) {
    WriteFile(target.filePath(QString("file%1").arg(i)), Cat({e1, e3}));
    WriteFile(source.filePath(QString("file%1").arg(i)), Cat({e1, e2, e3}));
  }
}

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void MatchesTheLayoutTable() {
    TForm1& form = *form_;
    QCOMPARE(form.objectName(), "Form1");
    QCOMPARE(form.windowTitle(), "Form1");
    QCOMPARE(form.frameGeometry(), QRect(219, 121, 615, 541));
    QCOMPARE(form.font().family(), "MS Sans Serif");
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY(form.autoFillBackground());
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    // The window's children, in the order they were made, are its controls in the order the
    // class declares them.
    QStringList declared;
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      declared << child->objectName();
    }
    QCOMPARE(declared,
             QStringList({"D1", "D2", "Label1", "Label2", "SpeedButton1", "SpeedButton2", "Memo1",
                          "SpeedButton3", "bakCheckBox", "copyCheckBox", "bothWaysCheckBox"}));
    QStringList tabled;
    for (const TControlLayout& layout : kForm1Controls) tabled << Text(layout.name);
    QCOMPARE(tabled, declared);

    for (const TControlLayout& layout : kForm1Controls) {
      const QString name = Text(layout.name);
      QWidget* control = form.findChild<QWidget*>(name);
      QVERIFY2(control != nullptr, qPrintable(name));
      const QRect design(layout.bounds.left, layout.bounds.top, layout.bounds.width,
                         layout.bounds.height);
      QCOMPARE(control->pos(), design.topLeft());
      QCOMPARE(control->focusPolicy(),
               layout.tabOrder == kNoTabStop ? Qt::NoFocus : Qt::StrongFocus);
      switch (layout.kind) {
        case TControlKind::kLabel: {
          auto* label = qobject_cast<QLabel*>(control);
          QVERIFY2(label != nullptr, qPrintable(name));
          QCOMPARE(label->text(), Text(layout.caption));
          // Just what its caption needs in the font the window got.
          const QFontMetrics metrics(label->font());
          QVERIFY2(std::abs(label->width() - metrics.horizontalAdvance(label->text())) <= 2,
                   qPrintable(name));
          QVERIFY2(std::abs(label->height() - metrics.height()) <= 2, qPrintable(name));
          break;
        }
        case TControlKind::kEdit: {
          auto* edit = qobject_cast<QLineEdit*>(control);
          QVERIFY2(edit != nullptr, qPrintable(name));
          // D2's text is its caption put below the documents folder (another test's).
          if (name != "D2") QCOMPARE(edit->text(), Text(layout.caption));
          QCOMPARE(edit->size(), design.size());
          break;
        }
        case TControlKind::kSpeedButton: {
          auto* button = qobject_cast<QToolButton*>(control);
          QVERIFY2(button != nullptr, qPrintable(name));
          QCOMPARE(button->text(), Text(layout.caption));
          QCOMPARE(button->icon().isNull(), layout.picture == TPicture::kNone);
          QCOMPARE(button->toolTip(), Text(layout.hint));
          QCOMPARE(button->size(), design.size());
          break;
        }
        case TControlKind::kMemo: {
          auto* memo = qobject_cast<QListView*>(control);
          QVERIFY2(memo != nullptr, qPrintable(name));
          QCOMPARE(memo->editTriggers(), QAbstractItemView::NoEditTriggers);
          QVERIFY(!(memo->model()->flags(memo->model()->index(0, 0)) & Qt::ItemIsEditable));
          QVERIFY(!memo->wordWrap());
          QCOMPARE(memo->textElideMode(), Qt::ElideNone);
          QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
          QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
          QCOMPARE(MemoLines(form), QStringList({""}));
          QCOMPARE(memo->size(), design.size());
          break;
        }
        case TControlKind::kCheckBox: {
          auto* box = qobject_cast<QCheckBox*>(control);
          QVERIFY2(box != nullptr, qPrintable(name));
          QCOMPARE(box->text(), Text(layout.caption));
          QCOMPARE(box->isChecked(), layout.checked);
          // Wider than designed only where the caption would not fit otherwise: the box, the
          // gap after it and the caption, and a few pixels of the style's margins.
          QStyleOptionButton option;
          option.initFrom(box);
          const int needs =
              box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
              box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box) +
              QFontMetrics(box->font()).horizontalAdvance(box->text());
          QVERIFY2(box->width() >= needs, qPrintable(name));
          if (box->width() != design.width()) {
            QVERIFY2(box->width() - needs <= 6, qPrintable(QString::number(box->width() - needs)));
          }
          QCOMPARE(box->height(), design.height());
          break;
        }
      }
    }

    // A few of the design's places and sizes, written out, so that a slip in the table shows.
    struct Place {
      const char* name;
      QRect bounds;
    };
    for (const Place& p : std::vector<Place>{{"D1", {72, 24, 497, 21}},
                                             {"D2", {72, 56, 497, 21}},
                                             {"SpeedButton2", {576, 56, 23, 22}},
                                             {"Memo1", {16, 88, 337, 409}},
                                             {"SpeedButton3", {368, 192, 113, 22}}}) {
      QCOMPARE(form.findChild<QWidget*>(p.name)->geometry(), p.bounds);
    }
    QCOMPARE(form.findChild<QWidget*>("Label2")->pos(), QPoint(24, 56));
    QCOMPARE(form.findChild<QWidget*>("copyCheckBox")->pos(), QPoint(368, 120));
    QCOMPARE(form.findChild<QWidget*>("copyCheckBox")->height(), 17);
    QCOMPARE(form.findChild<QWidget*>("bothWaysCheckBox")->pos(), QPoint(368, 152));

    // The design's own values, so that a slip in the table shows too.
    struct Caption {
      const char* name;
      QString text;
    };
    for (const Caption& c : std::vector<Caption>{{"Label1", "куда"},
                                                 {"Label2", "откуда"},
                                                 {"D1", "L:\\qtemp"},
                                                 {"SpeedButton1", ""},
                                                 {"SpeedButton2", ""},
                                                 {"SpeedButton3", "Start"},
                                                 {"bakCheckBox", "создавать bak файлы"},
                                                 {"copyCheckBox", "копировать отсутствующие файлы"},
                                                 {"bothWaysCheckBox", "в обе стороны"}}) {
      QCOMPARE(form.findChild<QWidget*>(c.name)->property("text").toString(), c.text);
    }
    QVERIFY(form.findChild<QCheckBox*>("bakCheckBox")->isChecked());
    QVERIFY(!form.findChild<QCheckBox*>("copyCheckBox")->isChecked());
    QVERIFY(!form.findChild<QCheckBox*>("bothWaysCheckBox")->isChecked());
    QVERIFY(!Text(kDefaultSourceFolder).isEmpty());
    // The browse buttons show a folder and say what they do; Start shows its caption alone.
    for (const char* button : {"SpeedButton1", "SpeedButton2"}) {
      QVERIFY2(!form.findChild<QToolButton*>(button)->icon().isNull(), button);
    }
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton1")->toolTip(), "Choose the target folder");
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton2")->toolTip(), "Choose the source folder");
    QVERIFY(form.findChild<QToolButton*>("SpeedButton3")->icon().isNull());
  }

  // The source folder the window opens with is found in the documents folder of whoever
  // opens it: the XDG one where the user has named one, else Documents in the home folder.
  void TheSourceFolderIsBelowTheOpeningUsersDocuments() {
    const QString setting = Text(kDefaultSourceFolder);
    if (QDir::isAbsolutePath(setting)) QSKIP("the build names a whole source folder");
    QTemporaryDir home, config;
    QVERIFY(home.isValid() && config.isValid());
    const TEnvironment homeSet("HOME", QFile::encodeName(home.path()));
    const TEnvironment configSet("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    struct Case {
      QString userDirs;  // the user's user-dirs.dirs, or none
      QString documents;
    };
    for (const Case& c :
         {Case{QString(), home.filePath("Documents")},
          Case{"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home.filePath("Dokumente")}}) {
      QFile userDirs(config.filePath("user-dirs.dirs"));
      if (c.userDirs.isEmpty()) {
        userDirs.remove();
      } else {
        QVERIFY(userDirs.open(QIODevice::WriteOnly));
        userDirs.write(c.userDirs.toUtf8());
        userDirs.close();
      }
      TForm1 form;
      QCOMPARE(form.findChild<QLineEdit*>("D2")->text(), c.documents + "/" + setting);
    }
  }

  void TabMovesThroughTheFieldsTheLogAndTheOptions() {
    TForm1& form = *form_;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.findChild<QWidget*>("D1")->setFocus();
    QStringList order;
    for (int i = 0; i < 7; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, QStringList({"D1", "D2", "Memo1", "bakCheckBox", "copyCheckBox",
                                 "bothWaysCheckBox", "D1"}));
  }

  // Each browse button sets its own field to what the picker returns; a cancel leaves the field
  // as it was, whatever it holds (a path typed or pasted, none at all). The picker opens at the
  // folder the field names, where there is one.
  void BrowseSetsItsFieldToThePickedFolderAndACancelKeepsIt() {
    TForm1& form = *form_;
    QTemporaryDir named;
    QVERIFY(named.isValid());
    const QString aFile = named.filePath("file");
    WriteFile(aFile, Cat({e1}));
    struct Browse {
      const char* button;
      const char* field;
      const char* otherField;
    };
    for (const Browse& b : {Browse{"SpeedButton1", "D1", "D2"}, {"SpeedButton2", "D2", "D1"}}) {
      auto* field = form.findChild<QLineEdit*>(b.field);
      auto* button = form.findChild<QToolButton*>(b.button);
      const QString other = form.findChild<QLineEdit*>(b.otherField)->text();
      QWidget* owner = nullptr;
      QString openedAt = "not asked";
      QString answer;
      form.SetFolderPicker([&](QWidget* o, const QString& start) {
        owner = o;
        openedAt = start;
        return answer;
      });
      struct Case {
        QString fieldText;  // before the click
        QString answer;
        QString openedAt;
        QString after;
      };
      const QString picked = QDir::toNativeSeparators("/picked/folder");
      for (const Case& c : {Case{named.path(), picked, named.path(), picked},
                            Case{"/picked/folder", named.path(), QString(), named.path()},  // none
                            Case{aFile, named.path(), QString(), named.path()},  // not a folder
                            Case{"", named.path(), QString(), named.path()},
                            // cancelled
                            Case{named.path(), "", named.path(), named.path()},
                            Case{"/typed/not/there", "", QString(), "/typed/not/there"},
                            Case{"", "", QString(), ""}}) {
        field->setText(c.fieldText);
        answer = c.answer;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(openedAt, c.openedAt);
        QCOMPARE(field->text(), c.after);
        QCOMPARE(owner, &form);
      }
      QCOMPARE(form.findChild<QLineEdit*>(b.otherField)->text(), other);
    }
  }

  // The picker the window has by default is the toolkit's directory dialog over the window,
  // opened at the field's folder.
  void TheDefaultPickerIsADirectoryDialog() {
    TForm1& form = *form_;
    QTemporaryDir chosen, before;
    QVERIFY(chosen.isValid() && before.isValid());
    auto* d1 = form.findChild<QLineEdit*>("D1");
    struct Answer {
      bool accept;
      QString expected;
    };
    for (const Answer& a :
         {Answer{true, QDir::toNativeSeparators(chosen.path())}, Answer{false, before.path()}}) {
      d1->setText(before.path());
      QString title, openedAt;
      QFileDialog::FileMode mode = QFileDialog::AnyFile;
      QWidget* owner = nullptr;
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        owner = dialog->parentWidget();
        openedAt = dialog->directory().absolutePath();
        if (a.accept) {
          dialog->setDirectory(chosen.path());
          static_cast<QDialog*>(dialog)->accept();
        } else {
          dialog->reject();
        }
      });
      QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
      QCOMPARE(d1->text(), a.expected);
      QCOMPARE(title, "Please specify a directory");
      QCOMPARE(mode, QFileDialog::Directory);
      QCOMPARE(owner, &form);
      QCOMPARE(openedAt, QDir(before.path()).absolutePath());
    }
  }

  // Start is the window's default button: Enter starts the run wherever the focus is, in the
  // fields, the log box, the option boxes or nowhere, and the keypad's Enter does too.
  void EnterStartsTheRunFromAnywhereInTheWindow() {
    TForm1& form = *form_;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTemporaryDir target, source;
    QVERIFY(target.isValid() && source.isValid());
    WriteFile(target.filePath("alpha"), Cat({e1}));
    WriteFile(source.filePath("alpha"), Cat({e1, e2}));
    form.findChild<QLineEdit*>("D1")->setText(target.path());
    form.findChild<QLineEdit*>("D2")->setText(source.path());
    form.findChild<QCheckBox*>("bakCheckBox")->setChecked(false);
    MessageBoxAnswerer answerer;
    struct Press {
      const char* focus;  // nullptr: no control has it
      Qt::Key key;
    };
    for (const Press& p : {Press{"D1", Qt::Key_Return},
                           {"D2", Qt::Key_Return},
                           {"Memo1", Qt::Key_Return},
                           {"bakCheckBox", Qt::Key_Return},
                           {"copyCheckBox", Qt::Key_Return},
                           {"bothWaysCheckBox", Qt::Key_Return},
                           {"D1", Qt::Key_Enter},
                           {nullptr, Qt::Key_Return}}) {
      const QString where = QString(p.focus != nullptr ? p.focus : "the window") +
                            (p.key == Qt::Key_Enter ? ", the keypad's Enter" : ", Return");
      // Each run starts from a target the previous one has not merged.
      WriteFile(target.filePath("alpha"), Cat({e1}));
      form.findChild<QCheckBox*>("bakCheckBox")->setChecked(false);
      QWidget* focus = p.focus != nullptr ? form.findChild<QWidget*>(p.focus) : &form;
      focus->setFocus();
      if (p.focus == nullptr) QApplication::focusWidget()->clearFocus();
      QTest::keyClick(p.focus != nullptr ? focus : static_cast<QWidget*>(&form), p.key,
                      p.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      QVERIFY2(form.Running(), qPrintable(where));
      QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 30000);
      QCOMPARE(MemoLines(form), QStringList({"alpha ------- 1 events added"}));
      QCOMPARE(ReadFile(target.filePath("alpha")), Cat({e1, e2}));
    }
    QVERIFY(answerer.seen.empty());
    // Enter with a modifier is some other key.
    form.findChild<QWidget*>("D1")->setFocus();
    QTest::keyClick(form.findChild<QWidget*>("D1"), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!form.Running());
  }

  // The window is never smaller than the design. Made larger, the fields widen and the browse
  // buttons stay at their right ends; the log box grows both ways; the options and Start
  // keep their distance from the right edge; the labels stay where they are.
  void TheWindowIsNoSmallerThanTheDesignAndTheLogGrowsWithIt() {
    TForm1& form = *form_;
    const QSize design = form.size();
    QCOMPARE(form.minimumSize(), design);
    form.resize(300, 200);
    QCOMPARE(form.size(), design);
    QCOMPARE(form.findChild<QWidget*>("SpeedButton3")->geometry(), QRect(368, 192, 113, 22));

    form.resize(design + QSize(200, 100));
    struct Place {
      const char* name;
      QRect bounds;
    };
    const auto copyBox = form.findChild<QWidget*>("copyCheckBox");
    for (const Place& p : std::vector<Place>{{"D1", {72, 24, 697, 21}},
                                             {"D2", {72, 56, 697, 21}},
                                             {"SpeedButton1", {776, 24, 23, 22}},
                                             {"SpeedButton2", {776, 56, 23, 22}},
                                             {"Memo1", {16, 88, 537, 509}},
                                             {"SpeedButton3", {568, 192, 113, 22}}}) {
      QCOMPARE(form.findChild<QWidget*>(p.name)->geometry(), p.bounds);
    }
    QCOMPARE(form.findChild<QWidget*>("Label1")->pos(), QPoint(40, 24));
    QCOMPARE(form.findChild<QWidget*>("Label2")->pos(), QPoint(24, 56));
    QCOMPARE(form.findChild<QWidget*>("bakCheckBox")->pos(), QPoint(568, 88));
    QCOMPARE(copyBox->pos(), QPoint(568, 120));
    QCOMPARE(form.findChild<QWidget*>("bothWaysCheckBox")->pos(), QPoint(568, 152));

    // Maximised, the log box takes what the screen gives.
    form.showMaximized();
    QTRY_VERIFY(form.size().width() > design.width() && form.size().height() > design.height());
    const QSize grown = form.size() - design;
    QCOMPARE(form.findChild<QWidget*>("Memo1")->size(), QSize(337, 409) + grown);
    form.showNormal();
    QTRY_COMPARE(form.findChild<QWidget*>("Memo1")->size(),
                 QSize(337, 409) + (form.size() - design));
  }

  // Start runs on D1 as the target and D2 as the source with the two options; a second Start
  // shows only the second run's lines. Once a run has ended, the title says so and counts the
  // names that came to each end; while one goes on, it is the design's alone.
  void StartShowsTheRunsLinesAndASecondStartReplacesThem() {
    TForm1& form = *form_;
    QTemporaryDir target, source, secondTarget;
    QVERIFY(target.isValid() && source.isValid() && secondTarget.isValid());
    WriteFile(target.filePath("alpha"), Cat({e1, e3}));
    WriteFile(source.filePath("alpha"), Cat({e1, e3}));
    WriteFile(target.filePath("beta"), Cat({e1, e3}));
    WriteFile(source.filePath("beta"), Cat({e1, e2, e3}));
    WriteFile(target.filePath("gamma"), Cat({e1}));
    // An empty marker, as earlier versions left beside their backup: delta is left alone.
    WriteFile(target.filePath("delta"), Cat({e1}));
    WriteFile(target.filePath("delta.merging"), {});
    WriteFile(source.filePath("delta"), Cat({e1, e2}));
    WriteFile(target.filePath("notes.txt"), Cat({e1}));
    WriteFile(source.filePath("omega"), Cat({e2}));
    WriteFile(secondTarget.filePath("solo"), Cat({e3}));
    // Where the source-only psi would be copied a folder stands: psi is left alone.
    WriteFile(source.filePath("psi"), Cat({e2}));
    QVERIFY(QDir(secondTarget.path()).mkdir("psi"));
    form.findChild<QLineEdit*>("D1")->setText(target.path());
    form.findChild<QLineEdit*>("D2")->setText(source.path());

    MessageBoxAnswerer answerer;
    RunToTheEnd(form);
    const QStringList first = Sorted(MemoLines(form));
    QCOMPARE(first.size(), 4);
    QCOMPARE(first[0], "alpha files equal");
    QCOMPARE(first[1], "beta ------- 1 events added");
    QVERIFY2(first[2].startsWith("delta - not merged: "), qPrintable(first[2]));
    QCOMPARE(first[3], "gamma");
    QCOMPARE(ReadFile(target.filePath("beta")), Cat({e1, e2, e3}));
    // Keep-backups is on as the window opens; copy-missing is off.
    QCOMPARE(ReadFile(target.filePath("beta.bak")), Cat({e1, e3}));
    QVERIFY(!QFile::exists(target.filePath("omega")));
    QCOMPARE(form.windowTitle(),
             Caption("done: 1 merged, 1 equal, 0 copied, 1 left alone, 0 not reached"));

    form.findChild<QCheckBox*>("copyCheckBox")->setChecked(true);
    form.findChild<QLineEdit*>("D1")->setText(secondTarget.path());
    QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
    QCOMPARE(form.windowTitle(), "Form1");
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 30000);
    const QStringList second = MemoLines(form);
    QCOMPARE(second.value(0), "solo");
    QCOMPARE(Sorted(second.mid(1)),
             QStringList({"alpha - copyed", "beta - copyed", "delta - copyed", "omega - copyed",
                          "psi - not copied: " + Text(testing_system::kIsAFolderText)}));
    QCOMPARE(ReadFile(secondTarget.filePath("omega")), Cat({e2}));
    QCOMPARE(form.windowTitle(),
             Caption("done: 0 merged, 0 equal, 4 copied, 1 left alone, 0 not reached"));
    // The first run told why it left delta alone, in a box of its own once it was done.
    QCOMPARE(answerer.seen.size(), size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
    QVERIFY2(answerer.seen[0].text.startsWith("Not merging \"" + target.filePath("delta") + "\""),
             qPrintable(answerer.seen[0].text));
  }

  // The both-ways box gives the source the target's merged file; left off, the source is only
  // read.
  void TheBothWaysBoxDecidesWhetherTheSourceIsWritten() {
    TForm1& form = *form_;
    auto* bothWays = form.findChild<QCheckBox*>("bothWaysCheckBox");
    for (const bool both : {false, true}) {
      QTemporaryDir target, source;
      QVERIFY(target.isValid() && source.isValid());
      WriteFile(target.filePath("alpha"), Cat({e1, e3}));
      WriteFile(source.filePath("alpha"), Cat({e1, e2}));
      form.findChild<QLineEdit*>("D1")->setText(target.path());
      form.findChild<QLineEdit*>("D2")->setText(source.path());
      bothWays->setChecked(both);
      MessageBoxAnswerer answerer;
      RunToTheEnd(form);
      QVERIFY(answerer.seen.empty());
      QCOMPARE(ReadFile(target.filePath("alpha")), Cat({e1, e2, e3}));
      if (both) {
        QCOMPARE(MemoLines(form), QStringList({"alpha ------- 1 events added, 1 to the source"}));
        QCOMPARE(ReadFile(source.filePath("alpha")), Cat({e1, e2, e3}));
      } else {
        QCOMPARE(MemoLines(form), QStringList({"alpha ------- 1 events added"}));
        QCOMPARE(ReadFile(source.filePath("alpha")), Cat({e1, e2}));
      }
    }
  }

  // A run that fails is reported over the window, and the window takes the next run. The
  // title says the run ended early, with what it finished and how many names it did not
  // reach, and so does the box.
  void AFailedRunIsReportedAndTheWindowStaysUsable() {
    TForm1& form = *form_;
    QTemporaryDir target, source, good;
    QVERIFY(target.isValid() && source.isValid() && good.isValid());
    WriteFile(target.filePath("beta"), Cat({e1}));
    WriteFile(source.filePath("beta"), Cat({e2}));
    WriteFile(target.filePath("zeta"), Cat({e1}));
    WriteFile(source.filePath("zeta"), Cat({e2}));
    WriteFile(good.filePath("solo"), Cat({e3}));
    auto* d1 = form.findChild<QLineEdit*>("D1");
    auto* d2 = form.findChild<QLineEdit*>("D2");

    // The old content cannot be saved (as on a failing disk): the message is the system's error
    // number, then what could not be done to which file, and the system's reason.
    d1->setText(target.path());
    d2->setText(source.path());
    {
      MessageBoxAnswerer answerer;
      testing_faults::TFirstCopyFails failing;
      RunToTheEnd(form);
      QCOMPARE(answerer.seen.size(), size_t{1});
      QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
      const QString& text = answerer.seen[0].text;
      QVERIFY2(text.startsWith(QString::number(testing_system::kInjectedError) + ": "),
               qPrintable(text));
      QVERIFY2(text.contains(target.path() + "/"), qPrintable(text));
      QVERIFY2(text.contains(Text(testing_system::kInjectedErrorText) + "\n\n"), qPrintable(text));
      QVERIFY2(text.endsWith("\n\n2 files were not reached and are as they were."),
               qPrintable(text));
      QCOMPARE(answerer.seen[0].parent, &form);
    }
    // The names not reached say so: a bare name is one the source lacks.
    QCOMPARE(Sorted(MemoLines(form)), QStringList({"beta - not reached", "zeta - not reached"}));
    QCOMPARE(ReadFile(target.filePath("beta")), Cat({e1}));
    QCOMPARE(form.windowTitle(),
             Caption("ended early: 0 merged, 0 equal, 0 copied, 0 left alone, 2 not reached"));

    QVERIFY(form.isVisible());
    d1->setText(good.path());
    d2->setText(source.path());
    MessageBoxAnswerer answerer;
    RunToTheEnd(form);
    QCOMPARE(MemoLines(form), QStringList({"solo"}));
    QVERIFY(answerer.seen.empty());
    QCOMPARE(form.windowTitle(),
             Caption("done: 0 merged, 0 equal, 0 copied, 0 left alone, 0 not reached"));
  }

  // Before anything runs, each folder text must name a folder that can be listed, and the two
  // not the same one: a box says which field names what, and why not, and nothing is run.
  void AFolderThatCannotBeRunOnIsRefusedBeforeTheRun() {
    TForm1& form = *form_;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath("target"), source = root.filePath("source");
    QVERIFY(QDir().mkpath(target) && QDir().mkpath(source));
    WriteFile(target + "/beta", Cat({e1}));
    WriteFile(source + "/beta", Cat({e1, e2}));
    const QString aFile = root.filePath("file"), missing = root.filePath("missing");
    WriteFile(aFile, Cat({e1}));
    struct Case {
      QString d1, d2;
      QStringList said;  // what the box's text holds
    };
    const QString targetField = "The target folder (куда) ",
                  sourceField = "source folder (откуда) ";
    const std::vector<Case> cases = {
        {missing, source, {targetField + "\"" + missing + "\" does not exist"}},
        {target, missing, {"The " + sourceField + "\"" + missing + "\" does not exist"}},
        {aFile, source, {targetField + "\"" + aFile + "\" is not a folder"}},
        {target, aFile, {"The " + sourceField + "\"" + aFile + "\" is not a folder"}},
        // One folder, however written.
        {target,
         target + "/./",
         {targetField + "\"" + target + "\" and the " + sourceField + "\"" + target +
          "/./\" are the same folder"}},
    };
    for (const Case& c : cases) {
      form.findChild<QLineEdit*>("D1")->setText(c.d1);
      form.findChild<QLineEdit*>("D2")->setText(c.d2);
      MessageBoxAnswerer answerer;
      QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
      QTRY_COMPARE(answerer.seen.size(), size_t{1});
      QVERIFY(!form.Running());
      QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
      QCOMPARE(answerer.seen[0].parent, &form);
      for (const QString& said : c.said) {
        QVERIFY2(answerer.seen[0].text.contains(said), qPrintable(answerer.seen[0].text));
      }
      QCOMPARE(MemoLines(form), QStringList({""}));
      QCOMPARE(form.windowTitle(), "Form1");
      QCOMPARE(ReadFile(target + "/beta"), Cat({e1}));
    }
  }

  // An empty field stands for the current folder: the window asks once, naming it, and runs
  // on it only when the user says yes.
  void AnEmptyFieldAsksWhetherToRunOnTheCurrentFolder() {
    TForm1& form = *form_;
    QTemporaryDir current, other;
    QVERIFY(current.isValid() && other.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(current.path()));
    const struct TGoBack {
      QString folder;
      ~TGoBack() { QDir::setCurrent(folder); }
    } goBack{before};
    struct Case {
      bool targetEmpty;
      QMessageBox::StandardButton answer;
    };
    for (const Case& c : {Case{true, QMessageBox::No}, Case{true, QMessageBox::Yes},
                          Case{false, QMessageBox::No}, Case{false, QMessageBox::Yes}}) {
      const QString what = QString(c.targetEmpty ? "empty target, " : "empty source, ") +
                           (c.answer == QMessageBox::Yes ? "yes" : "no");
      // The current folder holds the target's copy or the source's.
      WriteFile(current.filePath("beta"), Cat({e1, e3}));
      WriteFile(other.filePath("beta"), Cat({e1, e2, e3}));
      if (!c.targetEmpty) WriteFile(current.filePath("beta"), Cat({e1, e2, e3}));
      if (!c.targetEmpty) WriteFile(other.filePath("beta"), Cat({e1, e3}));
      form.findChild<QLineEdit*>("D1")->setText(c.targetEmpty ? "" : other.path());
      form.findChild<QLineEdit*>("D2")->setText(c.targetEmpty ? other.path() : "");
      form.findChild<QCheckBox*>("bakCheckBox")->setChecked(false);
      const QStringList shownBefore = MemoLines(form);
      MessageBoxAnswerer answerer(c.answer);
      QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!form.Running() && !answerer.seen.empty(), 30000);
      QTest::qWait(50);
      QCOMPARE(answerer.seen.size(), size_t{1});
      const MessageBoxAnswerer::Seen& box = answerer.seen[0];
      QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
      QVERIFY2(box.text.startsWith(c.targetEmpty ? "The target folder (куда) is empty"
                                                 : "The source folder (откуда) is empty"),
               qPrintable(box.text));
      QVERIFY2(box.text.contains("\"" + QDir::currentPath() + "\""), qPrintable(box.text));
      const QString targetPath = c.targetEmpty ? current.filePath("beta") : other.filePath("beta");
      if (c.answer == QMessageBox::Yes) {
        QCOMPARE(MemoLines(form), QStringList({"beta ------- 1 events added"}));
        QCOMPARE(ReadFile(targetPath), Cat({e1, e2, e3}));
      } else {
        QVERIFY2(MemoLines(form) == shownBefore, qPrintable(what));
        QCOMPARE(ReadFile(targetPath), Cat({e1, e3}));
      }
    }
  }

  // A run that finds a target half rewritten by a run that stopped puts it back from its saved
  // copy before it merges it; a box tells so once the run is done.
  void ARestoredTargetIsToldOnceTheRunIsDone() {
    TForm1& form = *form_;
    QTemporaryDir target, source;
    QVERIFY(target.isValid() && source.isValid());
    WriteFile(target.filePath("beta"), Cat({e1}));
    WriteFile(target.filePath("beta.merging"), Cat({e1, e3}));
    WriteFile(source.filePath("beta"), Cat({e1, e2, e3}));
    form.findChild<QLineEdit*>("D1")->setText(target.path());
    form.findChild<QLineEdit*>("D2")->setText(source.path());
    MessageBoxAnswerer answerer;
    RunToTheEnd(form);
    QTRY_COMPARE(answerer.seen.size(), size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
    QVERIFY2(answerer.seen[0].text.contains(target.filePath("beta") + "\" was restored"),
             qPrintable(answerer.seen[0].text));
    QCOMPARE(MemoLines(form), QStringList({"beta ------- 1 events added"}));
    QCOMPARE(ReadFile(target.filePath("beta")), Cat({e1, e2, e3}));
    QCOMPARE(form.windowTitle(),
             Caption("done: 1 merged, 0 equal, 0 copied, 0 left alone, 0 not reached"));
  }

  // Closing the window during a run stops it after the file at hand: the title says it is
  // stopping, the files not reached are as they were, no box tells of the stop, and the window
  // closes once the run has ended.
  void ClosingTheWindowStopsTheRunAfterTheFileAtHand() {
    TForm1& form = *form_;
    QTemporaryDir target, source;
    QVERIFY(target.isValid() && source.isValid());
    constexpr int kFiles = 12;
    WritePairsToMerge(target, source, kFiles);
    TPacedObserver observer;
    form.SetSyncObserver(&observer);
    // However the test ends, the run ends before the observer goes.
    const struct TEndTheRun {
      TForm1& form;
      ~TEndTheRun() {
        while (form.Running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
      }
    } endTheRun{form};
    form.findChild<QLineEdit*>("D1")->setText(target.path());
    form.findChild<QLineEdit*>("D2")->setText(source.path());
    MessageBoxAnswerer answerer;
    QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(MemoLines(form).filter("events added").size() >= 1, 30000);
    form.close();
    QCOMPARE(form.windowTitle(), "Form1 — stopping after the file at hand");
    QVERIFY(form.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
    QVERIFY(!form.Running());
    QVERIFY(answerer.seen.empty());
    const int merged = static_cast<int>(MemoLines(form).filter(" ------- 1 events added").size());
    QVERIFY2(merged < kFiles / 2, qPrintable(QString::number(merged)));
    QCOMPARE(static_cast<int>(
                 MemoLines(form).filter(QRegularExpression("^file\\d+ - not reached$")).size()),
             kFiles - merged);
    QCOMPARE(form.windowTitle(),
             Caption(qPrintable(QString("stopped: %1 merged, 0 equal, 0 copied, 0 left alone, "
                                        "%2 not reached")
                                    .arg(merged)
                                    .arg(kFiles - merged))));
    // The files not reached are as they were, with nothing beside them.
    int untouched = 0;
    for (int i = 0; i < kFiles; ++i) {
      const QString name = target.filePath(QString("file%1").arg(i));
      QVERIFY(!QFile::exists(name + ".merging"));
      if (ReadFile(name) == Cat({e1, e3})) ++untouched;
    }
    QCOMPARE(untouched, kFiles - merged);
  }

  // A long run goes on beside the window, held at each file it finishes until the test has
  // looked: the window answers the system all along (an event posted to it is handled within
  // a second), the log box shows and paints each line as the run puts it, and Start, the
  // fields and the option boxes take no input until the run is over; a second Start, even one
  // that reaches the handler, starts no second run; the title tells how far the run has come.
  void TheWindowStaysAliveAndTakesNoInputDuringALongRun() {
    TForm1& form = *form_;
    QTemporaryDir target, source;
    QVERIFY(target.isValid() && source.isValid());
    constexpr int kFiles = 8;
    WritePairsToMerge(target, source, kFiles);
    TSteppedObserver observer;
    form.SetSyncObserver(&observer);
    // However the test ends, the run ends before the observer goes.
    const struct TEndTheRun {
      TForm1& form;
      TSteppedObserver& observer;
      ~TEndTheRun() {
        observer.ReleaseUpTo(kFiles);
        while (form.Running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
      }
    } endTheRun{form, observer};
    auto* d1 = form.findChild<QLineEdit*>("D1");
    auto* bak = form.findChild<QCheckBox*>("bakCheckBox");
    auto* start = form.findChild<QToolButton*>("SpeedButton3");
    d1->setText(target.path());
    form.findChild<QLineEdit*>("D2")->setText(source.path());
    PaintCounter counter;
    form.findChild<QListView*>("Memo1")->viewport()->installEventFilter(&counter);

    QElapsedTimer run;
    run.start();
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY2(run.elapsed() < 1000, "Start held the window's thread");
    const QRegularExpression progress("^Form1 — \\d+% (\\d+) of 8 files, [0-9.]+ MiB");
    int paints = 0;  // before the run went on to the file at hand
    for (int done = 0; done <= kFiles; ++done) {
      QTRY_COMPARE_WITH_TIMEOUT(observer.HeldAt(), done, 30000);
      // Held there, the run cannot end under what follows.
      QVERIFY(form.Running());
      bool answered = false;
      QElapsedTimer answer;
      answer.start();
      QTimer::singleShot(0, &form, [&answered] { answered = true; });
      while (!answered && answer.elapsed() < 5000) QCoreApplication::processEvents();
      QVERIFY2(answer.elapsed() < 1000, qPrintable(QString::number(answer.elapsed())));

      QTest::mouseClick(start, Qt::LeftButton);
      QVERIFY(QMetaObject::invokeMethod(&form, "SpeedButton3Click"));
      QTest::keyClicks(d1, "x");
      QTest::mouseClick(bak, Qt::LeftButton);

      // The log box shows the files finished so far, and paints them; the title counts them.
      QTRY_COMPARE_WITH_TIMEOUT(MemoLines(form).filter(" ------- 1 events added").size(), done,
                                30000);
      if (done > 0) QTRY_VERIFY_WITH_TIMEOUT(counter.paints > paints, 30000);
      QTRY_COMPARE_WITH_TIMEOUT(progress.match(form.windowTitle()).captured(1),
                                QString::number(done), 30000);
      paints = counter.paints;
      observer.ReleaseUpTo(done);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running(), 30000);
    QCOMPARE(observer.Runs(), 1);
    QCOMPARE(d1->text(), target.path());
    QVERIFY(bak->isChecked());
    QCOMPARE(MemoLines(form).filter(" ------- 1 events added").size(), kFiles);
    for (const char* name : {"D1", "D2", "SpeedButton1", "SpeedButton2", "SpeedButton3",
                             "bakCheckBox", "copyCheckBox", "bothWaysCheckBox"}) {
      QVERIFY2(form.findChild<QWidget*>(name)->isEnabled(), name);
    }
  }

 private:
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"

#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "ui/form1_layout.h"

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QResizeEvent;
class QShowEvent;
class QToolButton;
class TBackgroundRun;
class TMemoLines;
class TSyncObserver;

// The main window: the target and source folder fields with their browse buttons, the three
// options, Start, and the log box whose lines a run works on. It owns its controls (as their
// Qt parent) and the log lines behind Memo1, which keep a run's outcome until the next run.
//
// Start's run goes on in a worker thread while the window goes on answering the system. Until
// the run ends:
//   - the fields, the option boxes and the buttons take no input (a second Start does nothing);
//   - the log box shows the run's lines as they change, and the title its progress;
//   - closing the window stops the run after the file at hand, and waits for its end.
// Enter anywhere in the window presses Start. The window is never smaller than the design;
// made larger, the log box grows with it.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for a folder over `owner`, opening at `startFolder` (or where the toolkit
  // chooses, when it is empty): its native path, or "" when the user cancels.
  using TFolderPicker = std::function<QString(QWidget* owner, const QString& startFolder)>;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Replaces the toolkit's directory dialog, for tests.
  void SetFolderPicker(TFolderPicker picker);
  // Has each run tell `observer` how it goes on, for tests: it is called on the run's thread
  // and must outlive the window's runs.
  void SetSyncObserver(TSyncObserver* observer);
  // Whether a run started by Start is still going on (its report not yet shown).
  bool Running() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void ShowRunProgress();

 private:
  // Sets `field` to the folder the user picks, starting from the one it names; leaves it as it
  // was when the user cancels.
  void BrowseForFolder(QLineEdit& field);
  void SetInputEnabled(bool enabled);
  // Puts every control where the design and the window's size have it.
  void LayOutControls();

  QLineEdit* D1;  // target folder
  QLineEdit* D2;  // source folder
  QLabel* Label1;
  QLabel* Label2;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QListView* Memo1;
  QToolButton* SpeedButton3;
  QCheckBox* bakCheckBox;
  QCheckBox* copyCheckBox;
  QCheckBox* bothWaysCheckBox;

  // Each control's bounds in the design's client area, fitted to its caption.
  std::array<TBounds, kForm1Controls.size()> placed_;
  // The window's frame, once the window system has framed it.
  QSize frame_;
  std::unique_ptr<TMemoLines> memo1Lines_;
  std::unique_ptr<TBackgroundRun> run_;
  QTimer runProgress_;
  TSyncObserver* syncObserver_ = nullptr;
  QPointer<QWidget> focusBeforeRun_;
  bool closeAfterRun_ = false;
  TFolderPicker folderPicker_;
  bool outerSizeFitted_ = false;
};

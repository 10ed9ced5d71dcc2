#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;
class QToolButton;
class TBackgroundRun;
class TMemoLines;
class TSyncObserver;

// The main window: the target and source folder fields with their browse buttons, the two
// options, Start, and the log box whose lines a run works on. It owns its controls (as their
// Qt parent) and the log lines behind Memo1, which keep a run's outcome until the next run.
// Start's run goes on in a worker thread while the window goes on answering the system; until
// it ends, the fields, the option boxes and the buttons take no input (a second Start does
// nothing), the log box shows the run's lines as they change, and closing the window waits
// for the run's end.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for a folder over `owner`: its native path, or "" when the user cancels.
  using TFolderPicker = std::function<QString(QWidget* owner)>;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Replaces the toolkit's directory dialog, for tests.
  void SetFolderPicker(TFolderPicker picker);
  QString BrowseForFolder();
  // Has each run tell `observer` how it goes on, for tests: it is called on the run's thread
  // and must outlive the window's runs.
  void SetSyncObserver(TSyncObserver* observer);
  // Whether a run started by Start is still going on (its report not yet shown).
  bool Running() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void ShowRunProgress();

 private:
  void SetInputEnabled(bool enabled);

  QLineEdit* D1;  // target folder
  QLineEdit* D2;  // source folder
  QLabel* Label1;
  QLabel* Label2;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QPlainTextEdit* Memo1;
  QToolButton* SpeedButton3;
  QCheckBox* bakCheckBox;
  QCheckBox* copyCheckBox;

  std::unique_ptr<TMemoLines> memo1Lines_;
  std::unique_ptr<TBackgroundRun> run_;
  QTimer runProgress_;
  TSyncObserver* syncObserver_ = nullptr;
  QPointer<QWidget> focusBeforeRun_;
  bool closeAfterRun_ = false;
  TFolderPicker folderPicker_;
  bool outerSizeFitted_ = false;
};

#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;
class QToolButton;
class TMemoLines;

// The main window: the target and source folder fields with their browse buttons, the two
// options, Start, and the log box whose lines a run works on. It owns its controls (as their
// Qt parent) and the log lines behind Memo1, which keep a run's outcome until the next run.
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

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

 private:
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
  TFolderPicker folderPicker_;
  bool outerSizeFitted_ = false;
};

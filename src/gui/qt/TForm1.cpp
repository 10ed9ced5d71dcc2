#include "TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QToolButton>
#include <QWindow>
#include <string>
#include <string_view>

#include "TMemoLines.h"
#include "ui/TBackgroundRun.h"
#include "ui/form1_layout.h"
#include "ui/form1_rules.h"

namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Names the control, puts it where the design has it, and gives it keyboard focus only when it
// has a place in the tab order.
void Place(QWidget& control, const TControlLayout& layout) {
  control.setObjectName(Text(layout.name));
  control.setGeometry(layout.bounds.left, layout.bounds.top, layout.bounds.width,
                      layout.bounds.height);
  control.setFocusPolicy(layout.tabOrder == kNoTabStop ? Qt::NoFocus : Qt::StrongFocus);
}

QLabel* MakeLabel(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* label = new QLabel(Text(layout.caption), form);
  Place(*label, layout);
  return label;
}

QLineEdit* MakeEdit(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* edit = new QLineEdit(Text(layout.caption), form);
  Place(*edit, layout);
  return edit;
}

QToolButton* MakeSpeedButton(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* button = new QToolButton(form);
  button->setText(Text(layout.caption));
  Place(*button, layout);
  return button;
}

QPlainTextEdit* MakeMemo(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* memo = new QPlainTextEdit(form);
  memo->setReadOnly(layout.readOnly);
  // Read-only still lets the keyboard move through the lines and select them.
  if (layout.readOnly) {
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  if (layout.bothScrollBars) {
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  Place(*memo, layout);
  return memo;
}

QCheckBox* MakeCheckBox(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* box = new QCheckBox(Text(layout.caption), form);
  box->setChecked(layout.checked);
  Place(*box, layout);
  return box;
}

QString PickFolderWithDialog(QWidget* owner) {
  return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
      owner, Text(kBrowseForFolderTitle), QString(), QFileDialog::ShowDirsOnly));
}

// Paths go to the run as the bytes the system names files with.
std::string FolderPath(const QLineEdit& field) {
  return QFile::encodeName(field.text()).toStdString();
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      D1(MakeEdit(this, "D1")),
      D2(MakeEdit(this, "D2")),
      Label1(MakeLabel(this, "Label1")),
      Label2(MakeLabel(this, "Label2")),
      SpeedButton1(MakeSpeedButton(this, "SpeedButton1")),
      SpeedButton2(MakeSpeedButton(this, "SpeedButton2")),
      Memo1(MakeMemo(this, "Memo1")),
      SpeedButton3(MakeSpeedButton(this, "SpeedButton3")),
      bakCheckBox(MakeCheckBox(this, "bakCheckBox")),
      copyCheckBox(MakeCheckBox(this, "copyCheckBox")),
      memo1Lines_(std::make_unique<TMemoLines>(*Memo1)),
      run_(std::make_unique<TBackgroundRun>()),
      folderPicker_(PickFolderWithDialog) {
  setObjectName(Text(kForm1Layout.name));
  setWindowTitle(Text(kForm1Layout.caption));
  QFont font(Text(kForm1Layout.fontName));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kForm1Layout.fontPixelHeight);
  setFont(font);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  move(kForm1Layout.bounds.left, kForm1Layout.bounds.top);
  resize(kForm1Layout.bounds.width, kForm1Layout.bounds.height);

  // Labels and check boxes fit their captions in the font the window really got.
  for (QWidget* control :
       {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
        static_cast<QWidget*>(bakCheckBox), static_cast<QWidget*>(copyCheckBox)}) {
    const QSize needs = control->sizeHint();
    const TSize size = FittedSize(Form1Control(control->objectName().toStdString()),
                                  {needs.width(), needs.height()});
    control->resize(size.width, size.height);
  }

  SeedLogBox(*memo1Lines_);

  const std::vector<const TControlLayout*> tabStops = Form1TabStops();
  for (size_t i = 1; i < tabStops.size(); ++i) {
    setTabOrder(findChild<QWidget*>(Text(tabStops[i - 1]->name)),
                findChild<QWidget*>(Text(tabStops[i]->name)));
  }

  runProgress_.setInterval(kShowProgressIntervalMs);
  connect(&runProgress_, &QTimer::timeout, this, &TForm1::ShowRunProgress);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
}

TForm1::~TForm1() = default;

void TForm1::SetFolderPicker(TFolderPicker picker) {
  folderPicker_ = std::move(picker);
}

void TForm1::SetSyncObserver(TSyncObserver* observer) {
  syncObserver_ = observer;
}

bool TForm1::Running() const {
  return run_->Running();
}

QString TForm1::BrowseForFolder() {
  return folderPicker_(this);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (outerSizeFitted_) return;
  // The design's size is the outer one, and the frame is known only once the window system
  // has framed the window: by the time it is first exposed.
  windowHandle()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && !outerSizeFitted_ &&
      windowHandle()->isExposed()) {
    outerSizeFitted_ = true;
    windowHandle()->removeEventFilter(this);
    const QSize frame = frameGeometry().size() - size();
    resize(QSize(kForm1Layout.bounds.width, kForm1Layout.bounds.height) - frame);
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::SpeedButton1Click() {
  D1->setText(BrowseForFolder());
}

void TForm1::SpeedButton2Click() {
  D2->setText(BrowseForFolder());
}

void TForm1::SpeedButton3Click() {
  if (run_->Running()) return;
  const std::string source = FolderPath(*D2);
  const std::string target = FolderPath(*D1);
  const TSyncOptions options = {.keepBackups = bakCheckBox->isChecked(),
                                .copyMissing = copyCheckBox->isChecked()};
  SetInputEnabled(false);
  run_->Start(target, source, options, syncObserver_);
  runProgress_.start();
}

void TForm1::ShowRunProgress() {
  const std::optional<TRunReport> report = run_->ShowProgress(*memo1Lines_);
  if (!report) return;
  runProgress_.stop();
  switch (report->kind) {
    case TRunReport::TKind::kDone:
      break;
    case TRunReport::TKind::kBackupFailed: {
      QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                      Text(report->message), QMessageBox::Ok, this);
      box.exec();
      break;
    }
    case TRunReport::TKind::kFailed:
      QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                            QString::fromLocal8Bit(report->message));
      break;
  }
  SetInputEnabled(true);
  if (closeAfterRun_) close();
}

void TForm1::SetInputEnabled(bool enabled) {
  // Disabling the control with the focus would pass the focus on: it comes back after the run.
  if (!enabled) focusBeforeRun_ = focusWidget();
  for (const TControlLayout& control : kForm1Controls) {
    if (TakesInputBetweenRuns(control)) {
      findChild<QWidget*>(Text(control.name))->setEnabled(enabled);
    }
  }
  if (enabled && focusBeforeRun_ != nullptr) focusBeforeRun_->setFocus();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A run cannot be stopped halfway through a file: the window closes once it is over.
  if (run_->Running()) {
    closeAfterRun_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

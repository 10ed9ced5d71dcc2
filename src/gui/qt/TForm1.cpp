#include "TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPalette>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <string>
#include <string_view>

#include "TMemoLines.h"
#include "ui/TBackgroundRun.h"
#include "ui/form1_rules.h"

namespace {

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Bytes the system names files with, and texts that quote such names, as the user reads them.
QString Decoded(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
  if (layout.picture == TPicture::kFolder) {
    button->setIcon(form->style()->standardIcon(QStyle::SP_DirIcon));
    button->setIconSize(QSize(16, 16));
  }
  button->setToolTip(Text(layout.hint));
  Place(*button, layout);
  return button;
}

QListView* MakeMemo(QWidget* form, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  auto* memo = new QListView(form);
  // Read-only: the keyboard and the mouse move through the lines and select one (Ctrl+C
  // copies it), and nothing edits them.
  if (layout.readOnly) memo->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One line a row, each of one size: TMemoLines gives every row the widest line's.
  memo->setUniformItemSizes(true);
  if (layout.bothScrollBars) {
    memo->setWordWrap(false);
    memo->setTextElideMode(Qt::ElideNone);
    memo->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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

QString PickFolderWithDialog(QWidget* owner, const QString& startFolder) {
  return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
      owner, Text(kBrowseForFolderTitle), startFolder, QFileDialog::ShowDirsOnly));
}

// Paths go to the run as the bytes the system names files with.
std::string FolderPath(const QLineEdit& field) {
  return QFile::encodeName(field.text()).toStdString();
}

QSize DesignSize() {
  return {kForm1Layout.bounds.width, kForm1Layout.bounds.height};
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
      bothWaysCheckBox(MakeCheckBox(this, "bothWaysCheckBox")),
      memo1Lines_(std::make_unique<TMemoLines>(*Memo1)),
      run_(std::make_unique<TBackgroundRun>([this] {
        QMetaObject::invokeMethod(this, &TForm1::ShowRunProgress, Qt::QueuedConnection);
      })),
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
  resize(DesignSize());

  // The source folder is looked for in the documents folder of whoever opens the window.
  D2->setText(Decoded(SourceFolderAtOpen(
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .toStdString())));

  // Labels and check boxes fit their captions in the font the window really got.
  for (size_t i = 0; i < kForm1Controls.size(); ++i) {
    const TControlLayout& layout = kForm1Controls[i];
    const QSize needs = findChild<QWidget*>(Text(layout.name))->sizeHint();
    const TSize size = FittedSize(layout, {needs.width(), needs.height()});
    placed_[i] = {layout.bounds.left, layout.bounds.top, size.width, size.height};
  }
  LayOutControls();

  SeedLogBox(*memo1Lines_);
  memo1Lines_->Show();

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

void TForm1::BrowseForFolder(QLineEdit& field) {
  const QString named = field.text();
  const bool exists = !named.isEmpty() && QFileInfo(named).isDir();
  const QString picked = folderPicker_(this, exists ? named : QString());
  // A cancel changes nothing: the field may hold a path the user typed or pasted.
  if (!picked.isEmpty()) field.setText(picked);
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
    frame_ = frameGeometry().size() - size();
    setMinimumSize(DesignSize() - frame_);
    resize(DesignSize() - frame_);
    LayOutControls();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutControls();
}

void TForm1::LayOutControls() {
  const QSize grown = size() - (DesignSize() - frame_);
  for (size_t i = 0; i < kForm1Controls.size(); ++i) {
    const TControlLayout& layout = kForm1Controls[i];
    const TBounds b = Anchored(layout, placed_[i], {grown.width(), grown.height()});
    findChild<QWidget*>(Text(layout.name))->setGeometry(b.left, b.top, b.width, b.height);
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // The fields, the option boxes and the log box pass Enter on to the window.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      modifiers == Qt::NoModifier) {
    for (const TControlLayout& control : kForm1Controls) {
      if (control.isDefault) findChild<QToolButton*>(Text(control.name))->click();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::SpeedButton1Click() {
  BrowseForFolder(*D1);
}

void TForm1::SpeedButton2Click() {
  BrowseForFolder(*D2);
}

void TForm1::SpeedButton3Click() {
  if (run_->Running()) return;
  const std::string source = FolderPath(*D2);
  const std::string target = FolderPath(*D1);
  // A mistyped folder would otherwise look like a run with nothing to do.
  const TStartCheck check =
      CheckBeforeStart(target, source, QFile::encodeName(QDir::currentPath()).toStdString());
  if (check.kind == TStartCheck::TKind::kRefuse) {
    QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), Decoded(check.message));
    return;
  }
  if (check.kind == TStartCheck::TKind::kAsk &&
      QMessageBox::question(this, QGuiApplication::applicationDisplayName(), Decoded(check.message),
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  const TSyncOptions options = {.keepBackups = bakCheckBox->isChecked(),
                                .copyMissing = copyCheckBox->isChecked(),
                                .bothWays = bothWaysCheckBox->isChecked()};
  setWindowTitle(Text(kForm1Layout.caption));
  SetInputEnabled(false);
  run_->Start(target, source, options, syncObserver_);
  runProgress_.start();
}

void TForm1::ShowRunProgress() {
  const std::optional<TRunReport> report = run_->ShowProgress(*memo1Lines_);
  memo1Lines_->Show();
  if (!report) {
    if (!run_->StopAsked() && run_->CaptionDue()) {
      setWindowTitle(Decoded(CaptionWhileRunning(run_->Progress())));
    }
    return;
  }
  runProgress_.stop();
  setWindowTitle(Decoded(CaptionAfterRun(*report)));
  const QString program = QGuiApplication::applicationDisplayName();
  switch (report->kind) {
    case TRunReport::TKind::kDone:
      if (!report->notices.empty()) {
        QMessageBox::information(this, program, Decoded(NoticesText(*report)));
      }
      break;
    case TRunReport::TKind::kBackupFailed: {
      QMessageBox box(QMessageBox::NoIcon, program, Decoded(EndBoxText(*report)), QMessageBox::Ok,
                      this);
      box.exec();
      break;
    }
    case TRunReport::TKind::kStopped:
      // The window's own stop, as it closes, needs no box: the window is going.
      if (closeAfterRun_) break;
      [[fallthrough]];
    case TRunReport::TKind::kFailed:
      QMessageBox::critical(this, program, Decoded(EndBoxText(*report)));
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
  // A run cannot be stopped halfway through a file: it stops after the one at hand, and the
  // window closes once it has.
  if (run_->Running()) {
    closeAfterRun_ = true;
    run_->RequestStop();
    setWindowTitle(Text(CaptionWhileStopping()));
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

#include "app/window/progress_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStyle>
#include <exception>
#include <utility>

#include "app/window/widen_to_fit.h"
#include "logging/logging.h"

namespace app::window {

namespace {

// Laid out in pixels for 96 pixels per inch.
constexpr QSize kClientSize(392, 73);
constexpr QRect kBarRect(8, 8, 377, 21);
constexpr QRect kLabelRect(96, 40, 193, 17);
constexpr int kTimerInterval = 500;      // milliseconds
constexpr int kStopWatchInterval = 100;  // milliseconds

constexpr Qt::WindowFlags kFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

QString FirstLine(const QString& text) { return text.section(QChar('\n'), 0, 0); }

// An 8-point face at 96 pixels per inch: sans serif, 11 pixels high.
QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace

ProgressWindow::ProgressWindow()
    : QWidget(nullptr, kFlags),
      bar_(new QProgressBar(this)),
      label_(new QLabel(this)),
      timer_(new QTimer(this)),
      stop_watch_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("Tessaly Events"));
  // Qt lets only plain windows and dialogs end the application when they close; this tool
  // window is the main window, so closing it must end it too.
  setAttribute(Qt::WA_QuitOnClose);
  setFixedSize(kClientSize);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(WindowFont());
  // There may be no window manager to place the window, so it places itself.
  if (QScreen* screen = this->screen()) {
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize,
                                    screen->availableGeometry()));
  }

  bar_->setGeometry(kBarRect);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setAlignment(Qt::AlignCenter);
  bar_->setTextVisible(true);

  label_->setText(QStringLiteral("Updating Tessaly Event configuration"));
  // This platform's font may be wider than the one the layout was made for: the label widens
  // rather than clip its text.
  label_->setGeometry(WidenToFit(kLabelRect, label_->sizeHint().width(), kClientSize.width()));

  timer_->setInterval(kTimerInterval);
  connect(timer_, &QTimer::timeout, this, &ProgressWindow::OnTick);
  // It ticks only once the event loop runs, after whoever made the window has set it up.
  timer_->start();

  stop_watch_->setInterval(kStopWatchInterval);
  connect(stop_watch_, &QTimer::timeout, this, [this] {
    if (stop_.Requested() && !running_) close();
  });
  stop_watch_->start();
}

void ProgressWindow::SetRunAction(std::function<void()> run) { run_ = std::move(run); }

void ProgressWindow::ShowActivity(const QString& text) { ShowInLabel(text, text); }

void ProgressWindow::RunAndClose() {
  try {
    running_ = true;
    struct NotRunning {
      bool& running;
      ~NotRunning() { running = false; }
    } not_running{running_};
    if (run_) run_();
  } catch (const std::exception& e) {
    ShowFailure(QString::fromUtf8(e.what()));
    throw;
  } catch (...) {
    ShowFailure(QStringLiteral("Unknown exception"));
    throw;
  }
  // A stopped run has nothing left to be read here: the line on stderr says what it did.
  if (!keep_open_ || stop_.Requested()) close();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (!running_) {
    QWidget::closeEvent(event);
    return;
  }
  stop_.Request();
  ShowActivity(QStringLiteral("Stopping\u2026"));
  event->ignore();
}

void ProgressWindow::ShowResult(const QString& text) {
  ShowInLabel(FirstLine(text), text);
  keep_open_ = true;
}

void ProgressWindow::ShowFailure(const QString& message) {
  const QString tip =
      message + QStringLiteral("\n\nLog file: ") + QString::fromStdString(logging::LogFilePath());
  ShowInLabel(FirstLine(message), tip);
  bar_->setToolTip(tip);
  bar_->setEnabled(false);
  // What failed is there to be read: the window waits for the user, as after a check.
  keep_open_ = true;
}

void ProgressWindow::ShowInLabel(const QString& line, const QString& tip) {
  label_->setText(label_->fontMetrics().elidedText(line, Qt::ElideRight, label_->width()));
  label_->setToolTip(tip);
}

void ProgressWindow::OnTick() {
  timer_->stop();
  RunAndClose();
}

}  // namespace app::window

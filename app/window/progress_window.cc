#include "app/window/progress_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStyle>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/window/widen_to_fit.h"
#include "app/window_view.h"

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

constexpr int kMargin = 8;
constexpr QSize kCloseButtonSize(75, 23);

// The width of the widest word of `text` in `metrics`: wrapping breaks lines between words only.
int WidestWord(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& word :
       text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return widest;
}

// An 8-point face at 96 pixels per inch: sans serif, 11 pixels high.
QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// `text` with a break opportunity (U+200B, which shows as nothing) after each character of every
// word wider than `width`, which no window on the screen could hold whole otherwise.
QString BreakableWords(const QFontMetrics& metrics, const QString& text, int width) {
  QString broken;
  const QStringList words = text.split(QChar(' '));
  for (qsizetype index = 0; index < words.size(); ++index) {
    if (index > 0) broken += QChar(' ');
    const QString& word = words[index];
    if (metrics.horizontalAdvance(word) <= width) {
      broken += word;
      continue;
    }
    for (const QChar character : word) {
      broken += character;
      broken += QChar(0x200B);
    }
  }
  return broken;
}

}  // namespace

ProgressWindow::ProgressWindow()
    : QWidget(nullptr, kFlags),
      bar_(new QProgressBar(this)),
      label_(new QLabel(this)),
      timer_(new QTimer(this)),
      stop_watch_(new QTimer(this)),
      close_button_(new QPushButton(QString::fromUtf8(kWindowCloseText), this)) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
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
  bar_->setRange(0, kWindowStartMaximum);
  bar_->setValue(0);
  bar_->setAlignment(Qt::AlignCenter);
  bar_->setTextVisible(true);

  label_->setTextFormat(Qt::PlainText);
  label_->setText(QString::fromUtf8(kWindowStartText));
  // This platform's font may be wider than the one the layout was made for: the label widens
  // rather than clip its text.
  label_->setGeometry(WidenToFit(kLabelRect, label_->sizeHint().width(), kClientSize.width()));

  close_button_->hide();
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);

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
  ShowActivity(QString::fromUtf8(kWindowStoppingText));
  event->ignore();
}

void ProgressWindow::ShowResult(const QString& text) {
  ShowAnswer(text);
  keep_open_ = true;
}

void ProgressWindow::ShowFailure(const QString& message) {
  const QString text = QString::fromStdString(WindowFailureText(message.toStdString()));
  bar_->setToolTip(text);
  bar_->setEnabled(false);
  ShowAnswer(text);
  // What failed is there to be read: the window waits for the user, as after a check.
  keep_open_ = true;
}

void ProgressWindow::ShowAnswer(const QString& text) {
  // To be read, and copied into a report: selectable, and the window's Close button beneath.
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  close_button_->show();
  ShowInLabel(text, text);
}

void ProgressWindow::ShowInLabel(const QString& text, const QString& tip) {
  label_->setText(text);
  label_->setToolTip(tip);
  label_->setWordWrap(false);
  const int natural = label_->sizeHint().width();
  QSize client = kClientSize;
  int bottom;
  if (!text.contains(QChar('\n')) && natural <= kClientSize.width() &&
      !close_button_->isVisible()) {
    // One line: in its place, widened on its centre when this platform's font needs it.
    label_->setGeometry(WidenToFit(kLabelRect, natural, kClientSize.width()));
    bottom = kClientSize.height();
  } else {
    // Wrapped between words to the window's width, and the window as wide as the widest word
    // needs, within the screen, and as high as every line needs: nothing is cut off.
    const int screen_width = screen() != nullptr ? screen()->availableGeometry().width() : 0;
    client.setWidth(std::max(
        kClientSize.width(),
        std::min(WidestWord(label_->fontMetrics(), text) + 2 * kMargin + 1, screen_width)));
    label_->setWordWrap(true);
    const int width = client.width() - 2 * kMargin;
    label_->setText(BreakableWords(label_->fontMetrics(), text, width));
    const int height = std::max(label_->heightForWidth(width),
                                label_->fontMetrics()
                                    .boundingRect(QRect(0, 0, width, kClientSize.height() * 1000),
                                                  Qt::TextWordWrap, label_->text())
                                    .height());
    label_->setGeometry(kMargin, kLabelRect.y(), width, height);
    bottom = label_->geometry().bottom() + 1 + kMargin;
  }
  if (close_button_->isVisible()) {
    close_button_->setGeometry(QRect(
        QPoint(client.width() - kMargin - kCloseButtonSize.width(), bottom), kCloseButtonSize));
    bottom = close_button_->geometry().bottom() + 1 + kMargin;
  }
  client.setHeight(std::max(bottom, kClientSize.height()));
  bar_->setGeometry(kBarRect.adjusted(0, 0, client.width() - kClientSize.width(), 0));
  if (client != size()) setFixedSize(client);
}

void ProgressWindow::OnTick() {
  timer_->stop();
  RunAndClose();
}

}  // namespace app::window

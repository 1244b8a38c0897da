#include "app/window/form3.h"

#include <QFont>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStyle>
#include <exception>
#include <utility>

#include "app/window/widen_to_fit.h"
#include "base/exceptions.h"
#include "logging/logging.h"

namespace app {

TForm3* Form3 = nullptr;

namespace {

// Laid out in pixels for 96 pixels per inch.
constexpr QSize kClientSize(392, 73);
constexpr QRect kBarRect(8, 8, 377, 21);
constexpr QRect kLabelRect(96, 40, 193, 17);
constexpr int kTimerInterval = 500;  // milliseconds

constexpr Qt::WindowFlags kFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// An 8-point face at 96 pixels per inch: sans serif, 11 pixels high.
QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace

TForm3::TForm3()
    : QWidget(nullptr, kFlags),
      prgBar(new QProgressBar(this)),
      cxLabel2(new QLabel(this)),
      Timer(new QTimer(this)) {
  base::Assert(Form3 == nullptr);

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

  prgBar->setGeometry(kBarRect);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);
  prgBar->setAlignment(Qt::AlignCenter);
  prgBar->setTextVisible(true);

  cxLabel2->setText(QStringLiteral("Updating Tessaly Event configuration"));
  // This platform's font may be wider than the one the layout was made for: the label widens
  // rather than clip its text.
  cxLabel2->setGeometry(WidenToFit(kLabelRect, cxLabel2->sizeHint().width(), kClientSize.width()));

  Timer->setInterval(kTimerInterval);
  connect(Timer, &QTimer::timeout, this, &TForm3::TimerTimer);

  Form3 = this;
  FormCreate();
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::SetRunAction(std::function<void()> run) { run_ = std::move(run); }

void TForm3::RunAndClose() {
  try {
    if (run_) run_();
  } catch (const std::exception& e) {
    ShowFailure(QString::fromUtf8(e.what()));
    throw;
  } catch (...) {
    ShowFailure(QStringLiteral("Unknown exception"));
    throw;
  }
  if (!keep_open_) close();
}

void TForm3::ShowResult(const QString& text) {
  ShowInLabel(text.section(QChar('\n'), 0, 0), text);
  keep_open_ = true;
}

void TForm3::ShowFailure(const QString& message) {
  const QString tip =
      message + QStringLiteral("\n\nLog file: ") + QString::fromStdString(logging::LogFilePath());
  ShowInLabel(message, tip);
  prgBar->setToolTip(tip);
  prgBar->setEnabled(false);
}

void TForm3::ShowInLabel(const QString& line, const QString& tip) {
  cxLabel2->setText(cxLabel2->fontMetrics().elidedText(line, Qt::ElideRight, cxLabel2->width()));
  cxLabel2->setToolTip(tip);
}

void TForm3::FormCreate() { Timer->start(); }

void TForm3::TimerTimer() {
  Timer->stop();
  RunAndClose();
}

}  // namespace app

// The progress window: a small tool window with a fixed label and a progress bar, the
// program's only window. Its one-shot timer starts the run once the event loop is running.
//
// There is exactly one TForm3 at a time; Form3 points at it from its construction to its
// destruction. A second one while the first exists fails the assertion "Assertion failure".
// The window owns its components (Qt parent ownership); whoever creates the window owns it.
// Everything here runs on the GUI thread and needs a QApplication.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace app {

class TForm3 : public QWidget {
  Q_OBJECT

 public:
  TForm3();
  ~TForm3() override;
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;

  // The action that RunAndClose runs. Empty (the default) runs nothing.
  void SetRunAction(std::function<void()> run);

  // Shows `text`, the run's answer (one line or several), in the label (its first line, elided
  // to the label's width) and whole in the label's tooltip, and keeps the window open after the
  // run until the user closes it.
  void ShowResult(const QString& text);

  // Runs the run action on the caller's thread, then closes the window unless ShowResult asked
  // to keep it open. When the action
  // throws, the window stays open and says so (ShowFailure with the exception's message), and
  // the exception leaves here.
  void RunAndClose();

  // Shows that the run failed: the label holds `message`, elided to its width, the label's and
  // the bar's tooltip the whole message and the log file's path, and the bar is greyed out so
  // that it no longer looks at work.
  void ShowFailure(const QString& message);

  // The components, created with the window and owned by it.
  QProgressBar* const prgBar;
  QLabel* const cxLabel2;
  QTimer* const Timer;

 private:
  // `line` in the label, elided to its width, and `tip` as its tooltip.
  void ShowInLabel(const QString& line, const QString& tip);
  // Starts Timer; called once, when the window has been built.
  void FormCreate();
  // The tick of Timer: stops it, so the run never starts twice, then RunAndClose.
  void TimerTimer();

  std::function<void()> run_;
  bool keep_open_ = false;
};

// The one progress window, or null when there is none.
extern TForm3* Form3;

}  // namespace app

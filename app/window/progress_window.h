// The progress window: a small tool window with a label and a progress bar, the program's only
// window. Its one-shot timer starts the run once the event loop is running. The label says what
// the run does, and at its end what failed or what a check found; a run whose end there is to be
// read keeps the window open until the user closes it. Closed while the run works, the window
// asks the run to stop (stop()) and stays until the run has ended there; a stop asked for in any
// other way (a signal) closes it once no run works.
//
// The window owns its components (Qt parent ownership); whoever creates the window owns it.
// Everything here runs on the GUI thread and needs a QApplication.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "base/stop_flag.h"

class QCloseEvent;

namespace app::window {

class ProgressWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the window, hidden, and starts its timer: its first tick, once the event loop runs,
  // runs the run action (RunAndClose).
  ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // The action that RunAndClose runs. Empty (the default) runs nothing.
  void SetRunAction(std::function<void()> run);

  // Shows `text`, what the run does now, in the label and its tooltip, whole: a text too wide for
  // the label's place wraps, and the window grows to hold it (wider, up to the screen's width,
  // for a word that would not fit otherwise).
  void ShowActivity(const QString& text);

  // Shows `text`, the run's answer (one line or several), whole in the label, selectable, and in
  // its tooltip, with a Close button below, and keeps the window open after the run until the
  // user closes it.
  void ShowResult(const QString& text);

  // Runs the run action on the caller's thread, then closes the window unless ShowResult or
  // ShowFailure asked to keep it open. When the action throws, the window stays open and says so
  // (ShowFailure with the exception's message), and the exception leaves here.
  void RunAndClose();

  // Shows that the run failed: the label holds `message` (one line or several) and, after a blank
  // line, "Log file: <path>", whole and selectable, with a Close button below; so do the label's
  // and the bar's tooltips; and the bar is greyed out so that it no longer looks at work. The
  // window stays open after the run until the user closes it.
  void ShowFailure(const QString& message);

  // The run's stop: requested when the window is closed while the run works.
  base::StopFlag& stop() { return stop_; }

  // The components, created with the window and owned by it.
  QProgressBar& bar() { return *bar_; }
  QLabel& label() { return *label_; }
  QPushButton& close_button() { return *close_button_; }
  QTimer& timer() { return *timer_; }

 private:
  // `text` in the label, whole, and `tip` as its tooltip; the window laid out anew to hold it.
  void ShowInLabel(const QString& text, const QString& tip);
  // The run's answer, to be read: selectable, with the Close button.
  void ShowAnswer(const QString& text);
  // The timer's tick: stops the timer, so the run never starts twice, then RunAndClose.
  void OnTick();
  // While the run works, a close asks it to stop and waits for its end; otherwise it closes.
  void closeEvent(QCloseEvent* event) override;

  QProgressBar* const bar_;
  QLabel* const label_;
  QTimer* const timer_;
  QTimer* const stop_watch_;         // closes the window on a stop asked for outside it
  QPushButton* const close_button_;  // shown with the run's answer
  std::function<void()> run_;
  bool keep_open_ = false;
  bool running_ = false;
  base::StopFlag stop_;
};

}  // namespace app::window

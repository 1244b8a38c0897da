// The progress window and its progress adapter, on a real QApplication (the offscreen platform
// under ctest).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QScreen>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/merge.h"
#include "app/window/progress_window.h"
#include "app/window/widen_to_fit.h"
#include "app/window/window_progress.h"
#include "logging/logging.h"
#include "os/file_system.h"
#include "store/directory_store.h"
#include "testkit/rule_operations.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::TempDir;

// The one QApplication of the test process, alive for every test.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[13] = "window_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using app::window::ProgressWindow;

TEST(ProgressWindow, WindowSettings) {
  ProgressWindow window;
  EXPECT_EQ(window.windowTitle(), "Tessaly Events");
  EXPECT_EQ(window.windowType(), Qt::Tool);
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testAnyFlags(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
  EXPECT_EQ(window.size(), QSize(392, 73));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "resizable";
  EXPECT_EQ(window.palette().color(window.backgroundRole()),
            window.palette().color(QPalette::Button));
  EXPECT_EQ(window.font().pixelSize(), 11);

  // Centred within a pixel: an odd spare width or height cannot be split evenly.
  const QPoint offset = window.geometry().center() - window.screen()->availableGeometry().center();
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);

  EXPECT_EQ(window.bar().geometry(), QRect(8, 8, 377, 21));
  EXPECT_EQ(window.bar().minimum(), 0);
  EXPECT_EQ(window.bar().maximum(), 100);
  EXPECT_EQ(window.bar().value(), 0);
  EXPECT_TRUE(window.bar().isTextVisible());
  EXPECT_EQ(window.bar().text(), "0%");
}

TEST(ProgressWindow, LabelShowsItsWholeText) {
  ProgressWindow window;
  const QLabel& label = window.label();
  EXPECT_EQ(label.text(), "Updating Tessaly Event configuration");
  const int text_width = QFontMetrics(label.font()).horizontalAdvance(label.text());
  EXPECT_GE(label.width(), text_width);
  EXPECT_TRUE(window.rect().contains(label.geometry())) << "outside the client area";
  EXPECT_EQ(label.y(), 40);
  EXPECT_EQ(label.height(), 17);
  if (label.width() == 193) {
    EXPECT_EQ(label.x(), 96);
  } else {
    // Widened on the centre of its place at 96..288, an odd extra pixel to the right.
    EXPECT_GT(label.width(), 193);
    EXPECT_EQ(label.x() + label.width() / 2, 96 + 193 / 2 + (label.width() - 193) % 2);
  }
}

TEST(WidenToFit, KeepsTheCentreAndTheClientArea) {
  const QRect home(96, 40, 193, 17);
  struct Case {
    const char* name;
    int text_width;
    QRect expected;
  };
  const Case cases[] = {
      {"narrower text", 120, home},
      {"exact fit", 193, home},
      {"one pixel wider goes right", 194, QRect(96, 40, 194, 17)},
      {"two pixels wider, one each side", 195, QRect(95, 40, 195, 17)},
      {"wider by 100", 293, QRect(46, 40, 293, 17)},
      {"reaches the left edge", 385, QRect(0, 40, 385, 17)},
      {"wider than the client area", 500, QRect(0, 40, 392, 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::window::WidenToFit(home, c.text_width, 392), c.expected);
  }
  // A place near the right edge is shifted back inside.
  EXPECT_EQ(app::window::WidenToFit(QRect(300, 0, 80, 10), 120, 392), QRect(272, 0, 120, 10));
}

TEST(ProgressWindow, FirstTickStopsTheTimerThenRunsOnceAndCloses) {
  ProgressWindow window;
  EXPECT_EQ(window.timer().interval(), 500);
  EXPECT_TRUE(window.timer().isActive());
  window.show();

  QEventLoop loop;
  int runs = 0;
  bool timer_active_during_run = true;
  window.SetRunAction([&] {
    ++runs;
    timer_active_during_run = window.timer().isActive();
    // What the merge does after each rule: a tick due now must not start the run again.
    QCoreApplication::processEvents();
    loop.quit();
  });
  loop.exec();  // until the first tick has run the action; ctest's timeout guards a hang

  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(timer_active_during_run);
  EXPECT_FALSE(window.timer().isActive());
  EXPECT_FALSE(window.isVisible()) << "not closed after the run";
}

// Expects `label` to show its whole text within the window: every line of its wrapped layout
// inside the label, the label inside the window.
void ExpectWhollyShown(const QLabel& label) {
  const QRect needed = label.fontMetrics().boundingRect(QRect(0, 0, label.width(), 100000),
                                                        Qt::TextWordWrap, label.text());
  EXPECT_LE(needed.width(), label.width()) << label.text().toStdString();
  EXPECT_LE(needed.height(), label.height()) << label.text().toStdString();
  EXPECT_TRUE(label.parentWidget()->rect().contains(label.geometry()));
}

// A run that throws leaves the window open, saying why: the label holds the message and the log
// file, whole and selectable, the window growing to hold a long one; so do the tooltips; the bar
// is greyed out, and a Close button closes the window.
TEST(ProgressWindow, RunThatThrowsLeavesTheWindowOpenAndSaysWhy) {
  const std::string log = logging::LogFilePath();
  const struct {
    std::string message;
    bool widened;  // by a word wider than the window
  } cases[] = {{"File not found: /nowhere.xml", false},
               {"Installing failed: " + std::string(300, 'x'), false},
               {"SOUTH failed: EOleSysError (The report event handler cannot be started, and the "
                "reason is a long one that takes several lines to say in full)",
                false},
               {"Installing failed: " + std::string(60, 'x') + " at the end", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ProgressWindow window;
    window.show();
    const std::string message = c.message;
    window.SetRunAction([&message] { throw std::runtime_error(message); });
    EXPECT_THROW(window.RunAndClose(), std::runtime_error);
    EXPECT_TRUE(window.isVisible());
    std::string tip = message;
    tip.append("\n\nLog file: ").append(log);
    // A word wider than any window may break anywhere: zero-width spaces mark where.
    EXPECT_EQ(QString(window.label().text()).remove(QChar(0x200B)).toStdString(), tip);
    ExpectWhollyShown(window.label());
    EXPECT_TRUE(window.label().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    if (c.widened) {
      EXPECT_GT(window.width(), 392);
    }
    EXPECT_TRUE(window.close_button().isVisible());
    EXPECT_TRUE(window.rect().contains(window.close_button().geometry()));
    EXPECT_GT(window.close_button().y(), window.label().geometry().bottom());
    window.close_button().click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.label().toolTip().toStdString(), tip);
    EXPECT_EQ(window.bar().toolTip().toStdString(), tip);
    EXPECT_FALSE(window.bar().isEnabled());
  }
}

// A run that fails without throwing (a practice failed) shows the failure the same way, every
// line in the label and in the tooltips, and the window stays open after it.
TEST(ProgressWindow, FailureShownByTheRunKeepsTheWindowOpen) {
  const std::string message =
      "2 practices failed: NORTH, SOUTH\nNORTH failed: E (a)\nSOUTH failed: E (b)";
  ProgressWindow window;
  window.show();
  window.SetRunAction([&] { window.ShowFailure(QString::fromStdString(message)); });
  window.RunAndClose();
  EXPECT_TRUE(window.isVisible());
  const std::string tip = message + "\n\nLog file: " + logging::LogFilePath();
  EXPECT_EQ(window.label().text().toStdString(), tip);
  ExpectWhollyShown(window.label());
  EXPECT_EQ(window.label().toolTip().toStdString(), tip);
  EXPECT_EQ(window.bar().toolTip().toStdString(), tip);
  EXPECT_FALSE(window.bar().isEnabled());
}

TEST(ProgressWindow, ClosingItEndsTheApplication) {
  ProgressWindow window;
  window.show();
  QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
  // Returns only when the application ends; ctest's timeout guards a hang.
  EXPECT_EQ(QApplication::exec(), 0);
}

// WindowProgress: what the bar shows after a sequence of calls.
TEST(WindowProgress, MapsTheMergesNumbersOntoTheBar) {
  enum Call { kMaximum, kPosition };
  struct Case {
    const char* name;
    std::vector<std::pair<Call, std::size_t>> calls;
    int value;
    int maximum;  // the bar's own
    const char* text;
  };
  const Case cases[] = {
      {"nothing set yet", {}, 0, 100, "0%"},
      {"update without rules: empty bar", {{kMaximum, 0}}, 0, 1, "0%"},
      {"no position beyond an empty maximum", {{kMaximum, 0}, {kPosition, 1}}, 0, 1, "0%"},
      {"whole steps", {{kMaximum, 3}, {kPosition, 1}}, 1, 3, "33%"},
      {"position beyond the maximum", {{kMaximum, 4}, {kPosition, 9}}, 4, 4, "100%"},
      {"next merge keeps the position until its first rule",
       {{kMaximum, 10}, {kPosition, 7}, {kMaximum, 10}},
       7,
       10,
       "70%"},
      {"a smaller maximum brings the position down",
       {{kMaximum, 10}, {kPosition, 10}, {kMaximum, 4}},
       4,
       4,
       "100%"},
      {"beyond int", {{kMaximum, SIZE_MAX}, {kPosition, SIZE_MAX}}, INT_MAX, INT_MAX, "100%"},
      {"beyond int, not there yet",
       {{kMaximum, SIZE_MAX}, {kPosition, std::size_t{INT_MAX} - 1}},
       INT_MAX - 1,
       INT_MAX,
       "99%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressWindow window;
    app::window::WindowProgress progress(window);
    for (const auto& [call, number] : c.calls) {
      if (call == kMaximum) {
        progress.SetMaximum(number);
      } else {
        progress.SetPosition(number);
      }
    }
    const QProgressBar& bar = window.bar();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), c.maximum) << "0..0 would be the busy indicator";
    EXPECT_EQ(bar.value(), c.value);
    EXPECT_EQ(bar.text(), c.text);
  }
}

// The label names the practice that starts, whole also when too long for its place (the window
// grows to hold it), and so does its tooltip; the bar goes to where its steps start, the run's
// practices having as many steps each.
TEST(WindowProgress, StartOfAPracticeShowsInTheLabel) {
  const struct {
    std::string code;
    std::size_t number, count;
    std::string text;
    int value, maximum;  // the bar's, for four steps a practice
    const char* percent;
  } cases[] = {
      {"SOUTH", 2, 2, "Installing SOUTH (2 of 2)", 4, 8, "50%"},
      {"P1", 1, 1, "Installing P1 (1 of 1)", 0, 4, "0%"},
      {std::string(80, 'N'), 3, 12, "Installing " + std::string(80, 'N') + " (3 of 12)", 8, 48,
       "16%"},
      {"HARBOURSIDE_FAMILY_MEDICINE_AND_COMMUNITY_HEALTH", 5, 6,
       "Installing HARBOURSIDE_FAMILY_MEDICINE_AND_COMMUNITY_HEALTH (5 of 6)", 16, 24, "66%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProgressWindow window;
    app::window::WindowProgress progress(window);
    progress.SetMaximum(4);
    progress.SetPosition(4);
    progress.StartPractice(c.code, c.number, c.count);
    const QLabel& label = window.label();
    EXPECT_EQ(label.text().toStdString(), c.text);
    ExpectWhollyShown(label);
    EXPECT_EQ(label.toolTip().toStdString(), c.text);
    EXPECT_EQ(window.bar().value(), c.value);
    EXPECT_EQ(window.bar().maximum(), c.maximum);
    EXPECT_EQ(window.bar().text().toStdString(), c.percent);
  }
}

TEST(WindowProgress, PendingEventsReachTheWindow) {
  ProgressWindow window;
  window.show();
  app::window::WindowProgress progress(window);
  bool delivered = false;
  QMetaObject::invokeMethod(
      qApp, [&] { delivered = true; }, Qt::QueuedConnection);
  // The user's click on the close button, between two rules.
  QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
  progress.ProcessPendingEvents();
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(window.isVisible());
}

// A real merge of ten rules into a folder store, shown on the window.
TEST(WindowProgress, BarFollowsAMergeOfTenRules) {
  TempDir dir;
  store::DirectoryStore store(dir.File("store"));
  std::string rules;
  for (int i = 1; i <= 10; ++i) {
    rules += "<rule ruleId=\"R" + std::to_string(i) + "\" practiceCode=\"X\" provider=\"p\"/>";
  }
  const std::string update = dir.File("update.xml");
  os::WriteFile(update, "<ReportEvents>" + rules + "</ReportEvents>");

  ProgressWindow window;
  window.timer().stop();  // as after the tick that starts a run
  window.show();
  std::vector<int> values;
  QObject::connect(&window.bar(), &QProgressBar::valueChanged,
                   [&](int value) { values.push_back(value); });
  app::window::WindowProgress progress(window);
  app::ApplyUpdate(update, "P1", store, testkit::DefaultLock(), progress);

  EXPECT_EQ(window.bar().maximum(), 10);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(window.bar().text(), "100%");
  // The merge went to the temp store.
  const std::string stored = os::ReadFile(dir.File("store") + "/reportEvents.xml");
  EXPECT_NE(stored.find(R"(ruleId="R10" practiceCode="P1")"), std::string::npos) << stored;
}

}  // namespace

namespace {

// Real merges of three rules for two practices, shown on one bar: the second practice's steps
// follow the first's, and the bar is full only at the end of the run.
TEST(WindowProgress, OneBarForARunOfTwoPractices) {
  TempDir dir;
  store::DirectoryStore store(dir.File("store"));
  const std::string update = dir.File("update.xml");
  os::WriteFile(update,
                "<ReportEvents><rule ruleId=\"R1\" practiceCode=\"X\" provider=\"p\"/>"
                "<rule ruleId=\"R2\" practiceCode=\"X\" provider=\"p\"/>"
                "<rule ruleId=\"R3\" practiceCode=\"X\" provider=\"p\"/></ReportEvents>");
  ProgressWindow window;
  window.timer().stop();
  std::vector<std::pair<int, int>> shown;  // value and maximum, at each change of the value
  QObject::connect(&window.bar(), &QProgressBar::valueChanged,
                   [&](int value) { shown.emplace_back(value, window.bar().maximum()); });
  app::window::WindowProgress progress(window);
  for (const char* practice : {"NORTH", "SOUTH"}) {
    progress.StartPractice(practice, practice[0] == 'N' ? 1 : 2, 2);
    app::ApplyUpdate(update, practice, store, testkit::DefaultLock(), progress);
  }
  EXPECT_EQ(shown,
            (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
  EXPECT_EQ(window.bar().text(), "100%");
}

// While the lock is waited for, the label says for whom and how long, as it goes, below the
// practice; the next rule brings the practice back alone.
TEST(WindowProgress, LockWaitShowsInTheLabelUntilTheNextRule) {
  ProgressWindow window;
  app::window::WindowProgress progress(window);
  progress.StartPractice("NORTH", 1, 6);
  progress.SetMaximum(3);
  for (long seconds : {0, 1, 12}) {
    progress.ShowLockWait({.holder = "PC-7",
                           .holder_at_work = true,
                           .waited = std::chrono::seconds(seconds),
                           .limit = std::chrono::seconds(600)});
    EXPECT_EQ(window.label().toolTip().toStdString(),
              "Installing NORTH (1 of 6)\nWaiting for the lock, held by PC-7 \u2014 " +
                  std::to_string(seconds) + " s (gives up after 600 s)");
    ExpectWhollyShown(window.label());
  }
  progress.SetPosition(1);
  EXPECT_EQ(window.label().text(), "Installing NORTH (1 of 6)");
}

}  // namespace

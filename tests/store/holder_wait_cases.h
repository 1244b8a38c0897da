// The wait for a lock's holder (Store::WaitForHolder), the same for every store: it returns as
// soon as the holder gives its sign of life up and not before, at once when no sign of life is
// held, at its limit (not before) when the holder keeps it; the wait that saw the holder go owns
// the sign of life, and the take it is handed to gets the lock with it; of two waiters, one wins
// each release and the other waits on for it. Each store's tests run the cases on installers of one
// store of that kind; the holder lets go from a thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "store/store.h"

namespace holder_wait_cases {

inline constexpr char kLock[] = "reportEvents.lck";

// `holder` and `waiter` are two installers of one store, each with a sign of life of its own (in
// a PostgreSQL store: connections of their own), which the test uses from two threads.
// `SeedableStore` has the stores' WriteSharedFile. The lock must be free and neither installer
// hold it.
template <typename SeedableStore>
void ExpectHolderWaits(SeedableStore& holder, SeedableStore& waiter) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  using State = store::Store::TakeState;
  // What "at once" and "as soon as" allow: far more than any of it takes, far less than a limit
  // of 30 s or a poll that waited for a pause would take.
  constexpr auto kPrompt = 2s;
  struct Case {
    const char* name;
    bool live;         // `holder` takes the lock, keeping its sign of life, before `text`
    std::string text;  // then written into the lock file
    std::optional<std::chrono::milliseconds> freed_after;  // the holder lets go, during the wait
    std::chrono::milliseconds limit;
    bool given_up;
    State next_take;  // what the waiter's take after the wait finds
  } cases[] = {
      {"free", false, "", std::nullopt, 30s, true, State::kTaken},
      // Nothing to wait for: a lock without a sign of life is the caller's to judge.
      {"left behind", false, "HOST-A", std::nullopt, 30s, true, State::kLeftBehind},
      {"held, freed during the wait", true, "HOST-A", 500ms, 30s, true, State::kTaken},
      {"emptied, freed during the wait", true, "", 500ms, 30s, true, State::kTaken},
      {"held past the limit", true, "HOST-A", std::nullopt, 700ms, false, State::kHeldByLiveHolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<store::Store::Hold> live;
    if (c.live) {
      store::Store::Take held = holder.TakeLock(kLock, "HOST-A", false, nullptr);
      ASSERT_EQ(held.state, State::kTaken);
      live = std::move(held.hold);
    }
    holder.WriteSharedFile(kLock, c.text);

    std::atomic<bool> freeing = false;
    Clock::time_point freed_at;
    std::thread freer;
    if (c.freed_after) {
      freer = std::thread([&] {
        std::this_thread::sleep_for(*c.freed_after);
        freed_at = Clock::now();
        freeing = true;
        live->Release();
      });
    }
    const Clock::time_point began = Clock::now();
    store::Store::Wait wait = waiter.WaitForHolder(kLock, c.limit);
    const Clock::time_point ended = Clock::now();
    const bool freed_before_the_end = freeing;
    if (freer.joinable()) freer.join();

    EXPECT_EQ(wait.holder_gone, c.given_up);
    if (c.freed_after) {
      EXPECT_TRUE(freed_before_the_end) << "the wait ended before the holder let go";
      EXPECT_LT(ended - freed_at, kPrompt) << "the wait went on after the holder let go";
    } else if (c.given_up) {
      EXPECT_LT(ended - began, kPrompt) << "the wait waited for nobody";
    } else {
      // The server's and the kernel's timers may end a wait a few milliseconds early by this
      // process's clock.
      EXPECT_GE(ended - began, c.limit - std::chrono::milliseconds(50))
          << "the wait ended before its limit";
      EXPECT_LT(ended - began, c.limit + kPrompt) << "the wait went on past its limit";
    }

    const store::Store::Take take = waiter.TakeLock(kLock, "HOST-B", false, std::move(wait.won));
    EXPECT_EQ(take.state, c.next_take);
    if (take.state == State::kTaken) {
      EXPECT_TRUE(take.hold->Release().still_held);
    }
    live.reset();
    holder.WriteSharedFile(kLock, "");
  }
}

// `holder`, `first` and `second` are three installers of one store, as for ExpectHolderWaits;
// the two waiters wait in threads of their own. When the holder lets go, one of them wins and
// the other waits on until the winner lets go in its turn. What the winner won keeps every
// other take out until its own take: another installer's take finds a holder at work, which
// it names `nameless_holder`, since the lock's text is still empty.
template <typename SeedableStore>
void ExpectOneWaiterWinsEachRelease(SeedableStore& holder, SeedableStore& first,
                                    SeedableStore& second, const std::string& nameless_holder) {
  using namespace std::chrono_literals;
  using State = store::Store::TakeState;
  struct Waiter {
    SeedableStore& store;
    std::string name;
    std::atomic<bool> done = false;
    store::Store::Wait wait = {false, nullptr};
    std::jthread thread = {};  // joined also when an assertion ends the test early
  };
  Waiter waiters[] = {{first, "HOST-B"}, {second, "HOST-C"}};
  store::Store::Take held = holder.TakeLock(kLock, "HOST-A", false, nullptr);
  ASSERT_EQ(held.state, State::kTaken);
  for (Waiter& waiter : waiters) {
    waiter.thread = std::jthread([&waiter] {
      waiter.wait = waiter.store.WaitForHolder(kLock, 30s);
      waiter.done = true;
    });
  }
  // Long enough for both to be waiting; a wait that ended meanwhile shows below.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(waiters[0].done || waiters[1].done) << "a wait ended while the holder held on";
  EXPECT_TRUE(held.hold->Release().still_held);

  // The one that won ends its wait; the other still waits, now for it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!waiters[0].done && !waiters[1].done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  Waiter& winner = waiters[0].done ? waiters[0] : waiters[1];
  Waiter& loser = waiters[0].done ? waiters[1] : waiters[0];
  ASSERT_TRUE(winner.done) << "neither wait ended when the holder let go";
  winner.thread.join();
  EXPECT_TRUE(winner.wait.holder_gone);
  EXPECT_NE(winner.wait.won, nullptr);
  const store::Store::Take between = holder.TakeLock(kLock, "HOST-A", true, nullptr);
  EXPECT_EQ(between.state, State::kHeldByLiveHolder);
  EXPECT_EQ(between.previous_holder, nameless_holder);
  store::Store::Take won =
      winner.store.TakeLock(kLock, winner.name, false, std::move(winner.wait.won));
  EXPECT_EQ(won.state, State::kTaken);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(loser.done) << "both waits ended on one release";

  ASSERT_NE(won.hold, nullptr);
  EXPECT_TRUE(won.hold->Release().still_held);
  loser.thread.join();
  EXPECT_TRUE(loser.wait.holder_gone);
  store::Store::Take last =
      loser.store.TakeLock(kLock, loser.name, false, std::move(loser.wait.won));
  EXPECT_EQ(last.state, State::kTaken);
  ASSERT_NE(last.hold, nullptr);
  EXPECT_TRUE(last.hold->Release().still_held);
}

}  // namespace holder_wait_cases

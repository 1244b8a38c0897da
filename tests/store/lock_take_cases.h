// The lock file's contract, the same for every store: what a take finds and does, for every
// state that the lock can be in, and that only the hold of the installer that took it writes
// under it and frees it. Each store's tests run the cases on two installers of one store of that
// kind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "store/store.h"

namespace lock_take_cases {

inline constexpr char kLock[] = "reportEvents.lck";
inline constexpr char kDocument[] = "reportEvents.xml";

// `holder` and `taker` are two installers of one store, each with a sign of life of its own (in
// a PostgreSQL store: connections of their own). `SeedableStore` has the stores' WriteSharedFile,
// for setting each case up. The lock must be free and neither installer hold it.
// `unnamed_holder` is what a take names as the holder of a lock whose holder is at work while its
// text is empty: a store that puts words there, so that messages never show an empty name, says
// which.
template <typename SeedableStore>
void ExpectLockTakes(SeedableStore& holder, SeedableStore& taker,
                     const std::string& unnamed_holder = "") {
  using State = store::Store::TakeState;
  struct Case {
    const char* name;
    bool live;           // `holder` takes the lock, keeping its sign of life, before `text`
    std::string text;    // then written into the lock file
    std::string asking;  // the name that `taker` takes the lock for
    bool take_over;
    State state;
  } cases[] = {
      {"free", false, "", "HOST-B", false, State::kTaken},
      {"free, with take_over", false, "", "HOST-B", true, State::kTaken},
      {"held by a holder at work", true, "HOST-A", "HOST-B", false, State::kHeldByLiveHolder},
      // A lock whose holder is at work is never taken over.
      {"held by a holder at work, with take_over", true, "HOST-A", "HOST-B", true,
       State::kHeldByLiveHolder},
      // The name alone is no hold: the sign of life is another installer's.
      {"held by a holder at work of the same name", true, "HOST-A", "HOST-A", true,
       State::kHeldByLiveHolder},
      {"emptied while its holder keeps its sign of life", true, "", "HOST-B", false,
       State::kHeldByLiveHolder},
      {"left behind", false, "HOST-A", "HOST-B", false, State::kLeftBehind},
      {"left behind, with take_over", false, "HOST-A", "HOST-B", true, State::kTakenOver},
  };
  const store::TextSource new_text = [](const auto& sink) { sink("new"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<store::Store::Hold> live;
    if (c.live) {
      store::Store::Take held = holder.TakeLock(kLock, "HOST-A", false, nullptr);
      ASSERT_EQ(held.state, State::kTaken);
      live = std::move(held.hold);
    }
    holder.WriteSharedFile(kLock, c.text);
    holder.WriteSharedFile(kDocument, "old");

    const store::Store::Take take = taker.TakeLock(kLock, c.asking, c.take_over, nullptr);
    EXPECT_EQ(take.state, c.state);
    const bool unnamed = c.state == State::kHeldByLiveHolder && c.text.empty();
    EXPECT_EQ(take.previous_holder, unnamed ? unnamed_holder : c.text);
    const bool took = c.state == State::kTaken || c.state == State::kTakenOver;
    EXPECT_EQ(take.hold != nullptr, took);
    const std::string after_take = took ? c.asking : c.text;
    EXPECT_EQ(holder.ReadSharedFile(kLock), after_take);

    if (took) {
      const store::Store::Check written = take.hold->Write(kDocument, new_text);
      EXPECT_TRUE(written.still_held);
      EXPECT_EQ(written.holder, after_take);
      EXPECT_EQ(holder.ReadSharedFile(kDocument), "new");

      const store::Store::Check released = take.hold->Release();
      EXPECT_TRUE(released.still_held);
      EXPECT_EQ(released.holder, after_take);
      EXPECT_EQ(holder.ReadSharedFile(kLock), "");
      // Released once: a second release holds nothing and touches nothing.
      const store::Store::Check again = take.hold->Release();
      EXPECT_FALSE(again.still_held);
      EXPECT_EQ(again.holder, "");
    } else {
      EXPECT_EQ(holder.ReadSharedFile(kDocument), "old");
      EXPECT_EQ(holder.ReadSharedFile(kLock), c.text);
    }
    // Only the holder at work writes under the lock it holds.
    if (live) {
      EXPECT_EQ(live->Write(kDocument, new_text).still_held, c.text == "HOST-A");
      live.reset();
    }
    holder.WriteSharedFile(kLock, "");
  }
}

}  // namespace lock_take_cases

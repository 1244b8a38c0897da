// A list that owns the objects it holds: appending hands an object over to the list, and
// destroying the list frees every object it still holds, first to last, each one after it has
// left the list. Items are read by index, counted from 0.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

#include "base/exceptions.h"

namespace rules {

template <typename T>
class TOwnerList {
 public:
  TOwnerList() = default;
  TOwnerList(const TOwnerList&) = delete;
  TOwnerList& operator=(const TOwnerList&) = delete;

  ~TOwnerList() {
    while (!items_.empty()) {
      std::unique_ptr<T> first = std::move(items_.front());
      items_.pop_front();
      // `first` is freed here, once the list no longer holds it.
    }
  }

  // Takes ownership of `item`, which must not be null, and appends it.
  void Add(std::unique_ptr<T> item) {
    base::Assert(item != nullptr);
    items_.push_back(std::move(item));
  }

  std::size_t Count() const { return items_.size(); }

  // The item at `index`, still owned by the list. Raises EAssertionFailed when `index` is not
  // below Count().
  T& Item(std::size_t index) const {
    base::Assert(index < items_.size());
    return *items_[index];
  }

 private:
  std::deque<std::unique_ptr<T>> items_;
};

}  // namespace rules

// The data of a merge benchmark: a stored shared document of `stored_count` rules and an update
// of `update_count` rules for one practice, half of them keys the document holds already
// (spread evenly over it, so that the merge finds rules everywhere in it) and half new ones,
// in turn. Merged, the document grows by update_count / 2 rules. The stored keys' rules are
// the stored lines themselves, so the merge finds them unchanged and only the new ones change
// the document. Beside it, an update of `update_count` stored rules exactly as the document
// holds them, spread the same way: a merge of it changes nothing and writes nothing.
#pragma once

#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/rule_document_generator.h"

namespace bench {

// The practice that the update is installed for.
inline constexpr char kMergePracticeCode[] = "ABC01";

struct MergeCase {
  std::string stored_document;
  std::string update_document;
  std::string unchanged_update_document;
  int stored_count = 0;
  int update_count = 0;

  // Rules of the document after the merge.
  int MergedCount() const { return stored_count + update_count - update_count / 2; }
};

namespace merge_case_detail {

// The generator's documents hold one rule a line, after a declaration line and the root's start
// tag, so a document of any choice of rules is a choice of those lines.
class RuleLines {
 public:
  explicit RuleLines(int rule_count) : text_(testkit::GenerateRuleDocument(rule_count)) {
    size_t at = text_.find('\n', text_.find('\n') + 1) + 1;  // after the root's start tag
    head_ = std::string_view(text_).substr(0, at);
    for (int i = 0; i < rule_count; ++i) {
      size_t end = text_.find('\n', at) + 1;
      lines_.push_back(std::string_view(text_).substr(at, end - at));
      at = end;
    }
    tail_ = std::string_view(text_).substr(at);
  }

  std::string Document(const std::vector<int>& rules) const {
    std::string text(head_);
    for (int rule : rules) text += lines_[rule];
    text += tail_;
    return text;
  }

 private:
  std::string text_;
  std::string_view head_;
  std::vector<std::string_view> lines_;
  std::string_view tail_;
};

// `count` stored rules that the merge finds under their own key (those of the practice, and
// those marked NIMBEX, which keep their code), evenly spread over the document.
inline std::vector<int> FoundRules(int count, int stored_count) {
  std::vector<int> found;
  for (int i = 0; i < stored_count; ++i) {
    const std::string& code = testkit::GenerateRule(i).PracticeCode();
    if (code == kMergePracticeCode || code == "NIMBEX") found.push_back(i);
  }
  if (found.size() < static_cast<size_t>(count)) {
    throw std::runtime_error("too few stored rules for the update");
  }
  std::vector<int> spread;
  spread.reserve(count);
  for (int i = 0; i < count; ++i) spread.push_back(found[found.size() * i / count]);
  return spread;
}

// The update's rules: stored ones (FoundRules) in turn with new ones (numbered after the stored
// rules).
inline std::vector<int> UpdateRules(int update_count, int stored_count) {
  const std::vector<int> found = FoundRules(update_count / 2, stored_count);
  std::vector<int> rules;
  rules.reserve(update_count);
  for (int i = 0; i < update_count; ++i) {
    rules.push_back(i % 2 == 0 ? found[i / 2] : stored_count + i / 2);
  }
  return rules;
}

}  // namespace merge_case_detail

inline MergeCase MakeMergeCase(int update_count, int stored_count) {
  merge_case_detail::RuleLines lines(stored_count + update_count);
  std::vector<int> stored(stored_count);
  std::iota(stored.begin(), stored.end(), 0);
  return {
      .stored_document = lines.Document(stored),
      .update_document = lines.Document(merge_case_detail::UpdateRules(update_count, stored_count)),
      .unchanged_update_document =
          lines.Document(merge_case_detail::FoundRules(update_count, stored_count)),
      .stored_count = stored_count,
      .update_count = update_count};
}

// The data of a rollout: a stored document of `stored_count` rules and an update of
// `update_count` rules that the document does not hold (numbered after the stored rules), none
// of them NIMBEX's, which keep their code: every practice the update is installed for gets all
// of its rules anew, so that each installation adds update_count rules.
struct RolloutCase {
  std::string stored_document;
  std::string update_document;
};

inline RolloutCase MakeRolloutCase(int update_count, int stored_count) {
  std::vector<int> update;
  for (int i = stored_count; update.size() < static_cast<size_t>(update_count); ++i) {
    if (testkit::GenerateRule(i).PracticeCode() != "NIMBEX") update.push_back(i);
  }
  merge_case_detail::RuleLines lines(update.back() + 1);
  std::vector<int> stored(stored_count);
  std::iota(stored.begin(), stored.end(), 0);
  return {.stored_document = lines.Document(stored), .update_document = lines.Document(update)};
}

}  // namespace bench

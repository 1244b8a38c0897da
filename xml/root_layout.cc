/*
 * Maps the root element by offsets in one forward pass, without building a tree. ScanRootLayout
 * jumps from one '<' to the next, uses PastTag and PastTerminator to get over whole pieces of
 * markup, and records an item only for nodes directly inside the root. FindItem then relies on
 * those items being in order and not overlapping.
 */
#include "root_layout.h"

#include <algorithm>
#include <cstring>

#include "characters.h"

namespace xml {
namespace {

bool AllSpace(std::string_view text) {
  for (char c : text) {
    if (!IsXmlSpace(c)) return false;
  }
  return true;
}

// Just past the first `terminator` at or after `from`.
std::size_t PastTerminator(std::string_view text, std::size_t from, std::string_view terminator) {
  // A terminator that is not found gives the end of the text, so the scan still moves forward and
  // stops.
  const std::size_t at = text.find(terminator, from);
  return at == std::string_view::npos ? text.size() : at + terminator.size();
}

std::size_t NextMarkup(std::string_view text, std::size_t from) {
  const void* at = std::memchr(text.data() + from, '<', text.size() - from);
  return at == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

}  // namespace

// Quoted values are skipped whole, so in <a b="x>y"> only the last character closes the tag. An
// unclosed tag or quote gives the end of the text, with `empty` false.
std::size_t PastTag(std::string_view text, std::size_t begin, bool& empty) {
  for (std::size_t i = begin + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const void* quote = std::memchr(text.data() + i + 1, c, text.size() - i - 1);
      if (quote == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
    } else if (c == '>') {
      // A '/' inside a value cannot mislead this test, since the closing quote then stands before
      // the '>'.
      empty = text[i - 1] == '/';
      return i + 1;
    }
  }
  empty = false;
  return text.size();
}

std::string_view ElementNameAt(std::string_view text, std::size_t begin) {
  const std::string_view name = text.substr(begin + 1);
  return name.substr(0, name.find_first_of(" \t\r\n/>"));
}

// For <R> <a/>x</R> the start tag ends at 3, the items are {3, 4, 8, element} and {8, 8, 9, text},
// trailing_begin and end_tag_begin are both 9, and end is 13.
RootLayout ScanRootLayout(std::string_view text, std::size_t root_begin) {
  RootLayout layout;
  layout.start_tag_begin = root_begin;
  bool empty = false;
  layout.start_tag_end = PastTag(text, root_begin, empty);
  layout.end = layout.end_tag_begin = layout.trailing_begin = layout.start_tag_end;
  if (empty) {
    layout.empty_element = true;
    return layout;
  }
  std::size_t depth = 0;  // of the elements open inside the root
  std::size_t gap_begin = layout.start_tag_end;
  std::size_t element_gap = 0;
  // An element with content becomes an item only at its end tag, so its start is held here until
  // depth is back to 0.
  std::size_t element_begin = 0;
  // Every item goes through here, which keeps the gaps joined up: the next one starts where this
  // item ends.
  auto add = [&](std::size_t gap, std::size_t begin, std::size_t end, bool element) {
    layout.items.push_back({gap, begin, end, element});
    gap_begin = end;
  };
  std::size_t i = layout.start_tag_end;
  while (i < text.size()) {
    const std::size_t markup = NextMarkup(text, i);
    if (markup > i && depth == 0 && !AllSpace(text.substr(i, markup - i))) {
      // Text keeps the white space around it: it is part of its value.
      add(i, i, markup, false);
    }
    i = markup;
    if (i >= text.size()) break;
    const std::string_view rest = text.substr(i);
    std::size_t end;
    // Comments, CDATA sections and processing instructions are passed over whole, as a '<' inside
    // them opens no element. The search starts after the opening characters, so that the dashes of
    // "<!--" are not taken for part of "-->".
    if (rest.starts_with("<!--")) {
      end = PastTerminator(text, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      end = PastTerminator(text, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      end = PastTerminator(text, i + 2, "?>");
    } else if (rest.starts_with("</")) {
      end = PastTag(text, i, empty);
      // With no inner element open, this end tag is the root's own.
      if (depth == 0) {
        layout.trailing_begin = gap_begin;
        layout.end_tag_begin = i;
        layout.end = end;
        return layout;
      }
      // Only the end tag that closes a direct child of the root adds an item; deeper ones just
      // lower the depth.
      if (--depth == 0) add(element_gap, element_begin, end, true);
      i = end;
      continue;
    } else {
      end = PastTag(text, i, empty);
      if (depth == 0) {
        element_gap = gap_begin;
        element_begin = i;
      }
      if (!empty) {
        ++depth;
      } else if (depth == 0) {
        add(element_gap, element_begin, end, true);
      }
      i = end;
      continue;
    }
    if (depth == 0) add(gap_begin, i, end, false);
    i = end;
  }
  // Only a text that did not load ends here.
  layout.trailing_begin = layout.end_tag_begin = layout.end = text.size();
  return layout;
}

std::size_t FindItem(const RootLayout& layout, std::size_t offset, std::size_t from) {
  const auto& items = layout.items;
  const auto found =
      std::partition_point(items.begin() + static_cast<std::ptrdiff_t>(from), items.end(),
                           [offset](const RootLayout::Item& item) { return item.end <= offset; });
  // The item found is the first that ends past `offset`, but it may also start past it: in the
  // example at ScanRootLayout, offset 3 lies in the gap before <a/> and belongs to no item.
  if (found != items.end() && found->begin <= offset) {
    return static_cast<std::size_t>(found - items.begin());
  }
  return items.size();
}

}  // namespace xml

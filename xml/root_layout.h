// Where the root element's tags and each node of its content stand in a document's text, so
// that a document can be written back by copying the stretches that did not change.
//
// The text must be one that loaded: the scan trusts it to be well-formed and reads no further
// than the root element's end. Linear in the text from the root onwards; does not throw.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace xml {

struct RootLayout {
  // One node of the root's content: an element, a comment, a processing instruction, a CDATA
  // section, or a run of text that is not all white space (white space alone is no node).
  struct Item {
    std::size_t gap_begin;  // the white space before the node starts here ...
    std::size_t begin;      // ... and ends where the node starts
    std::size_t end;        // just past the node
    bool element;
  };

  std::size_t start_tag_begin = 0;  // the root's '<'
  std::size_t start_tag_end = 0;    // just past the '>' of its start tag
  bool empty_element = false;       // written <R/>: there is no content and no end tag
  std::size_t trailing_begin = 0;   // white space before the end tag starts here ...
  std::size_t end_tag_begin = 0;    // ... and ends at the end tag's '<'
  std::size_t end = 0;              // just past the end tag (or the empty-element tag)
  std::vector<Item> items;          // in document order
};

// The layout of the root element whose '<' is `root_begin` bytes into `text`. White space
// between two nodes belongs to the later one, and white space before the end tag to the end tag;
// white space after text belongs to the text, whose value it is part of.
RootLayout ScanRootLayout(std::string_view text, std::size_t root_begin);

// Just past the '>' that closes the tag whose '<' is at `begin` (attribute values may hold '>');
// `empty` tells whether the tag is closed by "/>".
std::size_t PastTag(std::string_view text, std::size_t begin, bool& empty);

// The name of the element whose start tag's '<' is at `begin`.
std::string_view ElementNameAt(std::string_view text, std::size_t begin);

// The index of the item that holds `offset`, looked for from `from` on (a binary search);
// items.size() when none.
std::size_t FindItem(const RootLayout& layout, std::size_t offset, std::size_t from = 0);

}  // namespace xml

// Writing a document back as it was read, and the edits of the root's children that it shows.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/exceptions.h"
#include "os/large_memory.h"
#include "root_layout.h"
#include "root_writer.h"
#include "xml/document.h"

namespace xml {
namespace {

// The offset into the parsed text at which `node`, a node of a tree parsed in place, starts
// (pugixml knows where its name or value starts); -1 for a node that was not parsed.
std::ptrdiff_t OffsetOf(pugi::xml_node node) { return node.offset_debug(); }

}  // namespace

std::string XmlDocument::Xml() const {
  std::string text;
  // About the size it was loaded with: a string grown by doubling would touch twice the memory
  // and copy the text on every step.
  text.reserve(source_.size() + source_.size() / 8);
  // The advice covers the reserved buffer, so it comes after the reserve that creates it and
  // before the appends that fill it.
  os::AdviseHugePages(text.data(), text.capacity());
  Write([&text](std::string_view piece) { text.append(piece); });
  return text;
}

// Copies the source through when nothing was edited; otherwise walks the root's present children,
// passing on the ones that were parsed by their place in the layout and printing the new ones. A
// document without a root sends nothing to `sink`.
void XmlDocument::Write(const Sink& sink) const {
  if (use_ == Use::kReadOnly) {
    throw base::Exception("The document was loaded to be read, and cannot be written");
  }
  const pugi::xml_node root = document_.document_element();
  if (!root) return;
  if (!edited_) {
    // An empty layout is enough here, so an unedited document is written without the scan that
    // Layout() makes.
    RootWriter(source_, RootLayout{}, byte_order_mark_, declared_encoding_, sink).WriteUnchanged();
    return;
  }
  const RootLayout& layout = Layout();
  RootWriter writer(source_, layout, byte_order_mark_, declared_encoding_, sink);
  writer.Begin(static_cast<bool>(root.first_child()));
  if (!root.first_child()) return;
  std::size_t item = 0;
  std::string element;  // one new element's text, reused
  for (pugi::xml_node child : root.children()) {
    const std::ptrdiff_t offset = OffsetOf(child);
    if (offset >= 0) {
      // The edits below append, replace in place or remove, so parsed children keep their source
      // order and each search can start at the item found last.
      item = FindItem(layout, static_cast<std::size_t>(offset), item);
      if (item == layout.items.size()) throw base::Exception("A node of the document was lost");
      writer.Kept(item);
      continue;
    }
    RootWriter::Print(child, element);
    // An element that took another's place has the gap recorded by ReplaceChild; an appended one
    // has none.
    const auto gap = replacement_gaps_.find(child.internal_object());
    writer.New(gap != replacement_gaps_.end() ? std::optional<TextSpan>(gap->second) : std::nullopt,
               child.name(), element);
  }
  writer.End();
}

const RootLayout& XmlDocument::Layout() const {
  if (!layout_) {
    const std::ptrdiff_t name = OffsetOf(document_.document_element());
    // The root's offset is that of its name, one past its '<': with a line feed before `<a/>` the
    // name is at 2 and the scan starts at 1.
    layout_ = std::make_unique<RootLayout>(
        ScanRootLayout(source_, name > 0 ? static_cast<std::size_t>(name) - 1 : 0));
  }
  return *layout_;
}

// The span of source text between what precedes `child` and the child itself: in `<r>`, a line
// feed, two spaces and `<a/>`, it is 3 to 6 for `a`. A replacement answers with the span it
// inherited, so replacing it again keeps the same gap; an appended element gives nullopt.
std::optional<std::pair<std::size_t, std::size_t>> XmlDocument::GapOf(pugi::xml_node child) const {
  const std::ptrdiff_t offset = OffsetOf(child);
  if (offset >= 0) {
    const RootLayout& layout = Layout();
    const std::size_t item = FindItem(layout, static_cast<std::size_t>(offset));
    if (item == layout.items.size()) return std::nullopt;
    return std::make_pair(layout.items[item].gap_begin, layout.items[item].begin);
  }
  auto gap = replacement_gaps_.find(child.internal_object());
  if (gap == replacement_gaps_.end()) return std::nullopt;
  return gap->second;
}

void XmlDocument::RequireRootChild(pugi::xml_node child, const char* failure) const {
  const pugi::xml_node root = document_.document_element();
  if (!root || !child || child.parent() != root) throw base::Exception(failure);
}

pugi::xml_node XmlDocument::AppendElement(std::string_view name) {
  pugi::xml_node placed = document_.document_element().append_child(std::string(name).c_str());
  // Without a root element the append is made on a null node and gives a null node, which ends
  // here too.
  if (!placed) throw base::Exception("Cannot append a child to this node");
  edited_ = true;
  return placed;
}

pugi::xml_node XmlDocument::ReplaceChild(pugi::xml_node old_child, std::string_view name) {
  RequireRootChild(old_child, "The node to be replaced is not a child of this node");
  // Taken while the old child is still in the tree, since its offset or its recorded gap is the
  // key to the answer.
  const std::optional<std::pair<std::size_t, std::size_t>> gap =
      use_ == Use::kReadAndWrite ? GapOf(old_child) : std::nullopt;
  pugi::xml_node root = document_.document_element();
  pugi::xml_node placed = root.insert_child_before(std::string(name).c_str(), old_child);
  if (!placed) throw base::Exception("Cannot append a child to this node");
  if (gap) replacement_gaps_.emplace(placed.internal_object(), *gap);
  // The map is keyed by node address, and pugixml may reuse a removed node's memory: an entry left
  // behind could give its gap to an unrelated new element.
  replacement_gaps_.erase(old_child.internal_object());
  root.remove_child(old_child);
  edited_ = true;
  return placed;
}

void XmlDocument::RemoveChild(pugi::xml_node child) {
  RequireRootChild(child, "The node to be removed is not a child of this node");
  replacement_gaps_.erase(child.internal_object());
  document_.document_element().remove_child(child);
  edited_ = true;
}

}  // namespace xml

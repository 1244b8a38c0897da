/*
 * Keeps a document as its text, a layout of the root's children and a map of edits, instead of a
 * tree. The loads all end in LoadState, which scans the text and installs the new State only on
 * success. Replace and Remove leave the text alone and record an edit under the child's item, so
 * positions from the load stay valid. Write merges layout and edits into the output, copying what
 * did not change.
 */
#include "xml/scanned_document.h"

#include <map>
#include <optional>
#include <pugixml.hpp>
#include <utility>

#include "base/exceptions.h"
#include "characters.h"
#include "declaration.h"
#include "element_scan.h"
#include "encoding.h"
#include "os/large_memory.h"
#include "root_layout.h"
#include "root_writer.h"
#include "syntax_error.h"
#include "tree_load.h"

namespace xml {

struct ScannedDocument::State {
  // What replaced one of the root's children: a new element, or nothing.
  struct Edit {
    // When set, `name` and `text` stay empty and the child is left out of the output together with
    // the white space before it.
    bool removed = false;
    std::string name;
    std::string text;  // as written
  };

  std::string storage;  // the bytes as read, or their conversion to UTF-8, unless kept elsewhere
  std::shared_ptr<const void> keeper;  // what keeps the text alive when `storage` does not
  std::string_view whole;              // the text with any byte-order mark
  std::size_t offset = 0;              // where the text starts in `whole`: after any mark
  bool byte_order_mark = false;
  // Where the declaration names an encoding other than UTF-8, which the write mends.
  std::optional<TextSpan> declared_encoding;
  RootLayout layout;
  std::map<std::size_t, Edit> edits;  // by the item of the child edited, in document order
  pugi::xml_document scratch;         // where new elements are made to be printed

  // Positions taken and given by the class, and those in `layout`, count from here, not from the
  // start of `whole`.
  std::string_view Text() const { return whole.substr(offset); }

  // The item of the root's child whose '<' is at `position`; throws `failure` when there is
  // none, or it was removed.
  std::size_t ChildItem(std::size_t position, const char* failure) const {
    // FindItem accepts an offset anywhere inside an item, so the start is compared as well: a
    // position inside a child, such as that of a nested element, is refused.
    const std::size_t item = FindItem(layout, position);
    if (item == layout.items.size() || !layout.items[item].element ||
        layout.items[item].begin != position) {
      throw base::Exception(failure);
    }
    // A replaced child may be replaced again or removed under its old position; a removed one is
    // gone for good.
    if (auto edit = edits.find(item); edit != edits.end() && edit->second.removed)
      throw base::Exception(failure);
    return item;
  }

  // The text of a new element named `name` with `attributes`, into `out`.
  void Print(std::string_view name, const AttributeTexts& attributes, std::string& out) {
    // Drops the element printed before, so `scratch` does not grow with the number of elements
    // made.
    scratch.reset();
    pugi::xml_node element = scratch.append_child(std::string(name).c_str());
    for (const auto& [attribute, text] : attributes) {
      if (!element.append_attribute(attribute).set_value(text.data(), text.size()))
        throw base::Exception(std::string("Cannot set the attribute ") + attribute);
    }
    RootWriter::Print(element, out);
  }
};

// These are defaulted here because State is complete only in this file. A move hands over the
// pointer and leaves State where it is, so the views into its own `storage` stay good.
ScannedDocument::ScannedDocument() = default;
ScannedDocument::~ScannedDocument() = default;
ScannedDocument::ScannedDocument(ScannedDocument&&) noexcept = default;
ScannedDocument& ScannedDocument::operator=(ScannedDocument&&) noexcept = default;

bool ScannedDocument::LoadBytes(std::string bytes, const ElementVisitor& visit) {
  // The earlier document is dropped first, so after a failed load there is none, not the old one.
  state_.reset();
  std::pair<std::string, std::size_t> text;
  try {
    text = DecodeXmlText(std::move(bytes));
  } catch (const XmlSyntaxError& e) {
    return Fail(DescribeFault(e, {}));
  }
  return LoadText(std::move(text.first), text.second, visit);
}

bool ScannedDocument::LoadXml(std::string text, const ElementVisitor& visit) {
  state_.reset();
  const std::size_t offset = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  return LoadText(std::move(text), offset, visit);
}

// The text is not copied; `keeper` has to keep it alive. It must not be null, since LoadState
// takes a null keeper to mean that the text is in `storage`.
bool ScannedDocument::LoadXml(std::string_view text, std::shared_ptr<const void> keeper,
                              const ElementVisitor& visit) {
  state_.reset();
  auto state = std::make_unique<State>();
  state->keeper = std::move(keeper);
  state->whole = text;
  state->offset = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
  return LoadState(std::move(state), visit);
}

bool ScannedDocument::LoadText(std::string text, std::size_t offset, const ElementVisitor& visit) {
  auto state = std::make_unique<State>();
  state->storage = std::move(text);
  // Set only after the move into `storage`: a short string may hold its characters inside the
  // string object, so a view taken earlier could point at the wrong place.
  state->whole = state->storage;
  state->offset = offset;
  return LoadState(std::move(state), visit);
}

bool ScannedDocument::LoadState(std::unique_ptr<State> state, const ElementVisitor& visit) {
  const std::size_t offset = state->offset;
  // With an offset of 0 the left side is empty and the comparison false, so a mark is noted only
  // where one was skipped.
  state->byte_order_mark = state->whole.substr(0, offset) == kUtf8ByteOrderMark;
  const std::string_view view = state->Text();
  try {
    state->layout = ScanElements(view, visit);
  } catch (const XmlSyntaxError& e) {
    // People are shown the fault as the tree's load words and places it; the scan's own words
    // serve only should that load not find it.
    std::string description = DescribeFault(e, view);
    // A text held by `keeper` is not ours to give away, so the tree's load gets a copy; our own is
    // moved, as this State is dropped anyway.
    std::string tree_error = state->keeper ? TreeLoadError(std::string(state->whole), offset)
                                           : TreeLoadError(std::move(state->storage), offset);
    return Fail(tree_error.empty() ? std::move(description) : std::move(tree_error));
  }
  if (const std::optional<XmlDeclaration> declaration = ReadXmlDeclaration(view);
      declaration && !declaration->encoding.empty() && !IsUtf8EncodingName(declaration->encoding)) {
    // Stored as a place in the text, not as a view, because RootWriter compares it with the
    // offsets it copies between.
    state->declared_encoding = {
        static_cast<std::size_t>(declaration->encoding.data() - view.data()),
        declaration->encoding.size()};
  }
  state_ = std::move(state);
  load_error_.clear();
  return true;
}

bool ScannedDocument::Fail(std::string reason) {
  state_.reset();
  load_error_ = std::move(reason);
  return false;
}

// Scans the text as it was loaded: replaced and removed children still appear as they stood, and
// new ones do not.
void ScannedDocument::VisitElements(const ElementVisitor& visit) const {
  if (state_) ScanElements(state_->Text(), visit);
}

bool ScannedDocument::HasRoot() const { return state_ != nullptr; }

std::string_view ScannedDocument::RootName() const {
  if (!state_) return {};
  return ElementNameAt(state_->Text(), state_->layout.start_tag_begin);
}

std::size_t ScannedDocument::RootPosition() const {
  return state_ ? state_->layout.start_tag_begin : std::string_view::npos;
}

// Maps a position at any depth to the '<' of the root's child around it. The result is npos for
// white space between children and for comments or text directly in the root. Edits are not looked
// at, so a removed child is still found.
std::size_t ScannedDocument::RootChildHolding(std::size_t position) const {
  if (!state_) return std::string_view::npos;
  const RootLayout& layout = state_->layout;
  const std::size_t item = FindItem(layout, position);
  if (item == layout.items.size() || !layout.items[item].element) return std::string_view::npos;
  return layout.items[item].begin;
}

// Needs a loaded document and the '<' of a start tag. White space alone is no child, so <a> </a>
// gives false, while text or a comment gives true.
bool ScannedDocument::HasChildNodes(std::size_t position) const {
  const std::string_view text = state_->Text();
  bool empty = false;
  std::size_t at = PastTag(text, position, empty);
  if (empty) return false;
  while (at < text.size() && IsXmlSpace(text[at])) ++at;
  return text.substr(at, 2) != "</";
}

// Names and values are copied into strings, so the result does not depend on views that are handed
// to the callback.
std::vector<std::pair<std::string, std::string>> ScannedDocument::AttributesAt(
    std::size_t position) const {
  std::vector<std::pair<std::string, std::string>> attributes;
  ReadStartTag(state_->Text(), position, [&](const ElementView& element) {
    for (const AttributeView& attribute : element.attributes)
      attributes.emplace_back(attribute.name, attribute.value);
  });
  return attributes;
}

void ScannedDocument::Replace(std::size_t position, std::string_view name,
                              const AttributeTexts& attributes) {
  constexpr char kFailure[] = "The node to be replaced is not a child of this node";
  if (!state_) throw base::Exception(kFailure);
  const std::size_t item = state_->ChildItem(position, kFailure);
  State::Edit edit{false, std::string(name), {}};
  // Printed before the map is touched: if an attribute cannot be set, the exception leaves the
  // earlier edits as they were.
  state_->Print(name, attributes, edit.text);
  state_->edits[item] = std::move(edit);
}

void ScannedDocument::Remove(std::size_t position) {
  constexpr char kFailure[] = "The node to be removed is not a child of this node";
  if (!state_) throw base::Exception(kFailure);
  const std::size_t item = state_->ChildItem(position, kFailure);
  // Overwrites a replacement recorded earlier for the same child.
  state_->edits[item] = State::Edit{true, {}, {}};
}

std::string ScannedDocument::Xml(const NewElements& appended) const {
  std::string text;
  if (!state_) return text;
  // About the size it was loaded with: a string grown by doubling would touch twice the memory
  // and copy the text on every step.
  const std::size_t size = state_->whole.size();
  // The extra eighth leaves room for additions: a text of 800 bytes reserves 900.
  text.reserve(size + size / 8);
  os::AdviseHugePages(text.data(), text.capacity());
  Write([&text](std::string_view piece) { text.append(piece); }, appended);
  return text;
}

void ScannedDocument::Write(const Sink& sink, const NewElements& appended) const {
  if (!state_) return;
  // Printing appended elements changes `scratch` although this method is const, so two such writes
  // of one document must not run at the same time.
  State& state = *state_;
  const RootLayout& layout = state.layout;
  RootWriter writer(state.Text(), layout, state.byte_order_mark, state.declared_encoding, sink);
  if (state.edits.empty() && appended.count == 0) {
    writer.WriteUnchanged();
    return;
  }
  std::size_t removed = 0;
  for (const auto& [item, edit] : state.edits) removed += edit.removed ? 1 : 0;
  // Only elements can be removed, but items also count comments and text. A root that keeps just a
  // comment therefore still has children and is not written as an empty tag.
  const bool children = removed < layout.items.size() || appended.count > 0;
  writer.Begin(children);
  // Begin has then written the whole document, including what follows the root.
  if (!children) return;
  std::size_t item = 0;
  // The map is ordered by item, so one walk merges both lists: with edits on items 1 and 3 of 0 to
  // 4, it writes 0 as kept, edit 1, 2 as kept, edit 3, and the loop after it writes 4.
  for (const auto& [edited, edit] : state.edits) {
    for (; item < edited; ++item) writer.Kept(item);
    if (!edit.removed) {
      // The replacement goes after the old child's own white space, which keeps its line and
      // indent.
      const RootLayout::Item& stood = layout.items[edited];
      writer.New(TextSpan{stood.gap_begin, stood.begin}, edit.name, edit.text);
    }
    item = edited + 1;
  }
  for (; item < layout.items.size(); ++item) writer.Kept(item);
  std::string element;
  // Appended elements are made and written one at a time through the same string, so they are
  // never all in memory together.
  for (std::size_t number = 0; number < appended.count; ++number) {
    state.Print(appended.name, appended.attributes(number), element);
    writer.New(std::nullopt, appended.name, element);
  }
  writer.End();
}

}  // namespace xml

/*
 * Runs the load of an XML text as separate steps that share one State. The constructor first puts
 * the text through an ordinary load, so the steps only ever work on a text that loads. ScanAndCopy
 * must come before Parse, and both before CheckTree.
 */
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "characters.h"
#include "declaration.h"
#include "tree_check.h"
#include "xml/document.h"

namespace xml {

// The tree is parsed in place, so its strings lie in `copy`; the two must live and change
// together.
struct XmlLoadSteps::State {
  std::string_view text;
  bool has_declaration = false;
  // The text and, as a load adds it, a space for the end that pugixml never reads.
  std::string copy;
  XmlTextSummary summary;
  pugi::xml_document tree;
};

XmlLoadSteps::XmlLoadSteps(std::string_view text) : state_(std::make_unique<State>()) {
  XmlDocument check(XmlDocument::Use::kReadOnly);
  if (!check.LoadXml(std::string(text))) throw base::Exception(check.LoadError());
  // Only a view is kept: the caller's text must outlive this object.
  state_->text = text;
  state_->has_declaration = ReadXmlDeclaration(text).has_value();
  state_->copy.assign(text.size() + 1, ' ');
}

XmlLoadSteps::~XmlLoadSteps() = default;

void XmlLoadSteps::ScanAndCopy() {
  state_->summary = ScanAndCopyXmlText(state_->text, state_->copy.data());
}

void XmlLoadSteps::Parse() {
  // Parsing in place rewrites `copy`, so another Parse needs a fresh ScanAndCopy before it.
  state_->tree.load_buffer_inplace(state_->copy.data(), state_->copy.size(), kTreeCheckParseOptions,
                                   pugi::encoding_utf8);
}

void XmlLoadSteps::CheckTree() {
  CheckXmlTree(state_->tree, std::string_view(state_->copy.data(), state_->text.size()),
               state_->summary, state_->has_declaration);
}

}  // namespace xml

#include "element_scan.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "characters.h"
#include "declaration.h"
#include "doctype.h"
#include "encoding.h"
#include "markup_rules.h"
#include "name_set.h"
#include "references.h"
#include "syntax_error.h"

namespace xml {
namespace {

// The scan refuses what pugixml's parse with kTreeCheckParseOptions or CheckXmlTree would
// refuse, and nothing else. A fault that one of XmlDocument's checks would find too is told in
// that check's words.

constexpr char kStartTagMalformed[] = "A start tag is malformed";
constexpr char kAttributeMalformed[] = "An attribute is malformed";
constexpr char kEndTagMalformed[] = "An end tag is malformed";
constexpr char kNotClosed[] =
    "An end tag does not match its start tag, or an element is not closed";
constexpr char kUnrecognised[] = "The markup after < is not recognised";
constexpr char kBadPi[] = "A processing instruction or XML declaration is malformed";
constexpr char kBadComment[] = "A comment is malformed";
constexpr char kBadCdata[] = "A CDATA section is malformed";
constexpr char kBadDoctype[] = "The document type declaration is malformed or misplaced";
constexpr char kTextOutside[] = "There is text outside the root element";
constexpr char kMisplacedDeclaration[] =
    "An XML declaration may only stand at the very start of the document, written <?xml ...?>";

// What a byte may be in markup, as pugixml tells names: every byte above 0x7F is taken for a
// name character (the full test of such a name comes after), the ASCII ones as XML has them.
enum : uint8_t { kSpace = 1, kNameChar = 2, kNameStart = 4, kHigh = 8 };

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool start = letter || c == '_' || c == ':' || c >= 0x80;
    const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    classes[c] = static_cast<uint8_t>((start ? kNameStart : 0) | (name ? kNameChar : 0) |
                                      (IsXmlSpace(static_cast<char>(c)) ? kSpace : 0) |
                                      (c >= 0x80 ? kHigh : 0));
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, uint8_t kind) {
  return (kClasses[static_cast<unsigned char>(c)] & kind) != 0;
}

// Sixteen bytes as one value, as in characters.cc: SSE2 on x86-64, NEON on ARM. The first
// flagged byte is found from the lowest set bit, which is the first byte on a little-endian
// machine.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little);

// Where the first flagged byte (all ones) of the sixteen is, or 16 when none is. x86-64 has
// SSE2 always, and with it one instruction that gathers a bit of each byte.
[[gnu::always_inline]] inline int FirstFlagged(Bytes16 flagged) {
#if defined(__SSE2__)
  const unsigned mask =
      static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(flagged)));
  return std::countr_zero(mask | 0x10000u);
#else
  uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  if (halves[0] != 0) return std::countr_zero(halves[0]) >> 3;
  if (halves[1] != 0) return 8 + (std::countr_zero(halves[1]) >> 3);
  return 16;
#endif
}

// The first byte of [p, end) that ends an attribute value or needs a closer look there: the
// value's `quote`, '<', '&', or a tab or line break (which the tree holds as a space); `end`
// when there is none. Values are mostly plain, and sixteen bytes are passed at a time.
[[gnu::always_inline]] inline const char* FindValueStop(const char* p, const char* end,
                                                        char quote) {
  while (end - p >= 16) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    const int at =
        FirstFlagged((v == static_cast<uint8_t>(quote)) | (v == '<') | (v == '&') | (v < 0x20));
    if (at != 16) return p + at;
    p += 16;
  }
  for (; p < end; ++p) {
    const char c = *p;
    if (c == quote || c == '<' || c == '&' || static_cast<unsigned char>(c) < 0x20) return p;
  }
  return end;
}

// Past the name characters from `p`, four bytes to a test; sets 0x80 in `bits` when the name
// has non-ASCII characters.
[[gnu::always_inline]] inline const char* NameEnd(const char* p, const char* end, unsigned& bits) {
  unsigned classes = 0;
  while (end - p >= 4) {
    const unsigned c0 = kClasses[static_cast<unsigned char>(p[0])];
    const unsigned c1 = kClasses[static_cast<unsigned char>(p[1])];
    const unsigned c2 = kClasses[static_cast<unsigned char>(p[2])];
    const unsigned c3 = kClasses[static_cast<unsigned char>(p[3])];
    if ((c0 & c1 & c2 & c3 & kNameChar) == 0) break;
    classes |= c0 | c1 | c2 | c3;
    p += 4;
  }
  for (unsigned c; p < end && ((c = kClasses[static_cast<unsigned char>(*p)]) & kNameChar); ++p) {
    classes |= c;
  }
  if (classes & kHigh) bits |= 0x80;
  return p;
}

class ElementScanner {
 public:
  ElementScanner(std::string_view text, const ElementVisitor& visit)
      : begin_(text.data()), end_(text.data() + text.size()), visit_(visit) {}

  RootLayout ScanDocument() {
    const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
    if (text.empty()) throw XmlSyntaxError("The document is empty", 0);
    // A second byte-order mark is text before the root element.
    if (text.starts_with(kUtf8ByteOrderMark)) Fail(kTextOutside, begin_);
    const bool has_declaration = ReadXmlDeclaration(text).has_value();
    summary_ = ScanAndCopyXmlText(text, nullptr);
    // The declaration that was read holds no '?' before its end.
    const char* p = has_declaration ? begin_ + text.find("?>") + 2 : begin_;
    RootLayout layout;
    bool seen_root = false;
    for (;;) {
      p = SkipSpace(p);
      if (p == end_) break;
      if (*p != '<') Fail(kTextOutside, p);
      const char next = p + 1 < end_ ? p[1] : '\0';
      if (Is(next, kNameStart)) {
        if (seen_root) Fail("The document has more than one root element", p);
        seen_root = true;
        p = ScanRoot(p, layout);
      } else if (next == '?') {
        p = ReadPi(p);
      } else if (StartsWith(p, "<!--")) {
        p = ReadComment(p);
      } else if (StartsWith(p, "<!DOCTYPE")) {
        if (seen_root) Fail("The document type declaration must come before the root element", p);
        if (has_doctype_) Fail("The document has more than one document type declaration", p);
        p = ReadDoctype(p);
      } else if (StartsWith(p, "<![CDATA[")) {
        Fail(kTextOutside, p);
      } else {
        Fail(next == '/' ? kNotClosed : kUnrecognised, p);
      }
    }
    if (!seen_root) Fail("The document has no root element", end_);
    return layout;
  }

  void VisitStartTag(std::size_t position) { ReadStartTag(begin_ + position, 0, {}); }

 private:
  struct Tag {
    const char* end;  // just past its '>'
    bool empty;       // written <name .../>
    std::string_view name;
  };

  [[noreturn]] void Fail(const std::string& message, const char* at) const {
    throw XmlSyntaxError(message, Offset(at));
  }

  std::size_t Offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

  bool StartsWith(const char* p, std::string_view prefix) const {
    return static_cast<std::size_t>(end_ - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
  }

  // Just past `terminator`, looked for from `from`; null when it is not there.
  const char* PastTerminator(const char* from, std::string_view terminator) const {
    const std::size_t at =
        std::string_view(from, static_cast<std::size_t>(end_ - from)).find(terminator);
    return at == std::string_view::npos ? nullptr : from + at + terminator.size();
  }

  const char* SkipSpace(const char* p) const {
    while (p < end_ && Is(*p, kSpace)) ++p;
    return p;
  }

  const char* ReadName(const char* p, unsigned& bits) const { return NameEnd(p, end_, bits); }

  // The root element whose '<' is at `p`, with all it holds, and where the root's tags and
  // children stand. Open elements are kept on a stack of their names, not on the call stack.
  const char* ScanRoot(const char* p, RootLayout& layout) {
    const Tag root = ReadStartTag(p, 0, {});
    layout.start_tag_begin = Offset(p);
    layout.start_tag_end = Offset(root.end);
    layout.end = layout.end_tag_begin = layout.trailing_begin = layout.start_tag_end;
    if (root.empty) {
      layout.empty_element = true;
      return root.end;
    }
    open_.clear();
    open_.push_back(root.name);
    std::size_t gap_begin = layout.start_tag_end;  // of the root's next child
    std::size_t element_gap = 0;                   // of the root's child element now open
    std::size_t element_begin = 0;
    auto add = [&](std::size_t gap, std::size_t begin, const char* end, bool element) {
      layout.items.push_back({gap, begin, Offset(end), element});
      gap_begin = Offset(end);
    };
    p = root.end;
    for (;;) {
      const char* markup = static_cast<const char*>(std::memchr(p, '<', end_ - p));
      if (markup == nullptr) Fail(kNotClosed, end_);
      if (markup != p) {
        CheckText(p, markup);
        if (open_.size() == 1 && !AllSpace(p, markup)) add(Offset(p), Offset(p), markup, false);
      }
      p = markup;
      const char next = p + 1 < end_ ? p[1] : '\0';
      if (Is(next, kNameStart)) {
        const bool child_of_root = open_.size() == 1;
        if (child_of_root) {
          element_gap = gap_begin;
          element_begin = Offset(p);
        }
        const Tag tag = ReadStartTag(p, open_.size(), open_.back());
        if (!tag.empty) {
          open_.push_back(tag.name);
        } else if (child_of_root) {
          add(element_gap, element_begin, tag.end, true);
        }
        p = tag.end;
        continue;
      }
      if (next == '/') {
        const char* end = ReadEndTag(p, open_.back());
        open_.pop_back();
        if (open_.empty()) {
          layout.trailing_begin = gap_begin;
          layout.end_tag_begin = Offset(p);
          layout.end = Offset(end);
          return end;
        }
        if (open_.size() == 1) add(element_gap, element_begin, end, true);
        p = end;
        continue;
      }
      const char* end;
      if (next == '?') {
        end = ReadPi(p);
      } else if (StartsWith(p, "<!--")) {
        end = ReadComment(p);
      } else if (StartsWith(p, "<![CDATA[")) {
        end = PastTerminator(p + 9, "]]>");
        if (end == nullptr) Fail(kBadCdata, p);
      } else {
        Fail(StartsWith(p, "<!DOCTYPE") ? kBadDoctype : kUnrecognised, p);
      }
      if (open_.size() == 1) add(gap_begin, Offset(p), end, false);
      p = end;
    }
  }

  bool AllSpace(const char* p, const char* end) const {
    for (; p < end; ++p) {
      if (!Is(*p, kSpace)) return false;
    }
    return true;
  }

  // Text between markup: its references must be ones this program decodes, and "]]>" may not
  // stand in it. The summary of the characters tells when neither can occur.
  void CheckText(const char* p, const char* end) const {
    if (summary_.has_ampersand) {
      for (const char* at = p;
           (at = static_cast<const char*>(std::memchr(at, '&', end - at))) != nullptr;) {
        at = ReadReference(at, end, has_doctype_, Offset(at)).end;
      }
    }
    if (summary_.has_cdata_end) {
      const std::size_t at = std::string_view(p, static_cast<std::size_t>(end - p)).find("]]>");
      if (at != std::string_view::npos) Fail(kCdataEndInText, p + at);
    }
  }

  // The start tag whose '<' is at `p`, followed by a name's first character. Once it has passed,
  // the visitor sees the element with its attributes as the tree holds them.
  Tag ReadStartTag(const char* p, std::size_t depth, std::string_view parent) {
    const char* const start = p;
    unsigned name_bits = 0;
    const char* name_end = ReadName(p + 1, name_bits);
    const std::string_view name(p + 1, static_cast<std::size_t>(name_end - p - 1));
    p = name_end;
    attributes_.clear();
    cooked_.clear();
    bool empty = false;
    bool repeating = true;  // the names so far are those of previous_names_, in order
    if (p < end_ && *p == '>') {
      ++p;
    } else if (p < end_ && *p == '/') {
      if (p + 1 == end_ || p[1] != '>') Fail(kStartTagMalformed, p + 1);
      p += 2;
      empty = true;
    } else if (p < end_ && Is(*p, kSpace)) {
      for (;;) {
        p = SkipSpace(p);
        if (p == end_) Fail(kStartTagMalformed, p);
        if (Is(*p, kNameStart)) {
          p = ReadAttribute(p, repeating);
          continue;
        }
        if (*p == '>') {
          ++p;
          break;
        }
        if (*p != '/' || p + 1 == end_ || p[1] != '>') Fail(kStartTagMalformed, p);
        p += 2;
        empty = true;
        break;
      }
    } else {
      Fail(kStartTagMalformed, p);
    }
    if (name_bits >= 0x80) CheckName(name, Offset(start));
    if (!repeating) {
      previous_names_.clear();
      for (const AttributeView& attribute : attributes_) previous_names_.push_back(attribute.name);
    }
    if (!cooked_.empty()) CookValues();
    if (visit_) {
      visit_(ElementView{name, attributes_, Offset(start), depth, parent});
    }
    return {p, empty, name};
  }

  // One attribute, name = "value" or 'value', from its name's first character at `p`; returns
  // the position after its closing quote.
  //
  // Elements mostly have the attributes of the element before them, in the same order: while
  // `repeating`, a name that is the previous element's name of its place is taken as read,
  // since it passed the tests then, and the names cannot repeat each other as they did not
  // then. The first name that differs ends that, and from it on every name is tested.
  const char* ReadAttribute(const char* p, bool& repeating) {
    const char* const name_begin = p;
    const std::size_t index = attributes_.size();
    std::string_view name;
    if (repeating && index < previous_names_.size() && IsName(p, previous_names_[index])) {
      name = std::string_view(p, previous_names_[index].size());
      p += name.size();
    } else {
      if (repeating) {
        repeating = false;
        names_.Clear();
        for (const AttributeView& earlier : attributes_) names_.Add(earlier.name);
      }
      unsigned name_bits = 0;
      p = ReadName(p, name_bits);
      name = std::string_view(name_begin, static_cast<std::size_t>(p - name_begin));
      if (name_bits >= 0x80) CheckName(name, Offset(name_begin));
      if (!names_.Add(name)) {
        Fail("The attribute " + Quoted(name) + " appears twice in one element", name_begin);
      }
    }
    p = SkipSpace(p);
    if (p == end_ || *p != '=') Fail(kAttributeMalformed, p);
    p = SkipSpace(p + 1);
    if (p == end_ || (*p != '"' && *p != '\'')) Fail(kAttributeMalformed, p);
    const char quote = *p++;
    const char* const value_begin = p;
    const char* stop = FindValueStop(p, end_, quote);
    bool cook = false;
    while (stop != end_ && *stop != quote) {
      if (*stop == '<') Fail(kLessThanInValue, stop);
      cook = true;
      stop = FindValueStop(stop + 1, end_, quote);
    }
    if (stop == end_) Fail(kAttributeMalformed, value_begin);
    if (cook) cooked_.push_back(index);
    attributes_.push_back(
        {name, std::string_view(value_begin, static_cast<std::size_t>(stop - value_begin))});
    p = stop + 1;
    // Attributes are separated by white space.
    if (p < end_ && Is(*p, kNameStart)) Fail(kAttributeMalformed, p);
    return p;
  }

  // Whether the name that starts at `p` is `name`, a name read before.
  bool IsName(const char* p, std::string_view name) const {
    const std::size_t size = name.size();
    if (static_cast<std::size_t>(end_ - p) <= size) return false;
#if defined(__SSE2__)
    // Sixteen bytes of both at once, where both have them.
    if (size < 16 && end_ - p >= 16 && end_ - name.data() >= 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data()));
      const unsigned differ =
          ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, there)));
      return (differ & ((1u << size) - 1)) == 0 && !Is(p[size], kNameChar);
    }
#endif
    return std::memcmp(p, name.data(), size) == 0 && !Is(p[size], kNameChar);
  }

  // The values of this start tag that hold line breaks, tabs or references, as the tree holds
  // them: each tab, line feed, carriage return and CR LF pair a space, then the references
  // decoded (which never make a value longer), into the scratch storage.
  void CookValues() {
    std::size_t size = 0;
    for (std::size_t index : cooked_) size += attributes_[index].value.size();
    if (scratch_.size() < size) scratch_.resize(size);
    char* out = scratch_.data();
    for (std::size_t index : cooked_) {
      const std::string_view raw = attributes_[index].value;
      char* const value = out;
      const char* const end = raw.data() + raw.size();
      for (const char* p = raw.data(); p < end;) {
        // The value holds neither its quote nor '<': the search stops at '&' and white space
        // other than the space.
        const char* stop = FindValueStop(p, end, '&');
        std::memcpy(out, p, static_cast<std::size_t>(stop - p));
        out += stop - p;
        p = stop;
        if (p == end) break;
        if (*p == '&') {
          const Reference reference = ReadReference(p, end, has_doctype_, Offset(p));
          out = WriteUtf8(reference.code_point, out);
          p = reference.end;
          continue;
        }
        if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
        *out++ = ' ';
        ++p;
      }
      attributes_[index].value = std::string_view(value, static_cast<std::size_t>(out - value));
    }
  }

  // The end tag whose '<' is at `p`, which must close the element `name`.
  const char* ReadEndTag(const char* p, std::string_view name) const {
    const char* after_name = p + 2 + name.size();
    if (!StartsWith(p + 2, name) || (after_name < end_ && Is(*after_name, kNameChar))) {
      Fail(kNotClosed, p + 2);
    }
    const char* end = SkipSpace(after_name);
    if (end == end_ || *end != '>') Fail(kEndTagMalformed, end);
    return end + 1;
  }

  // A processing instruction: <?target?> or <?target S ...?>, whose target is no "xml" in any
  // case (the declaration that a text may start with is read before the scan).
  const char* ReadPi(const char* p) const {
    const char* target = p + 2;
    if (target == end_ || !Is(*target, kNameStart)) Fail(kBadPi, target);
    unsigned bits = 0;
    const char* target_end = ReadName(target, bits);
    if (target_end - target == 3 && (target[0] | ' ') == 'x' && (target[1] | ' ') == 'm' &&
        (target[2] | ' ') == 'l') {
      Fail(kMisplacedDeclaration, p);
    }
    if (bits >= 0x80) CheckName(std::string_view(target, target_end - target), Offset(p));
    if (target_end == end_) Fail(kBadPi, target_end);
    if (*target_end == '?') {
      if (target_end + 1 == end_ || target_end[1] != '>') Fail(kBadPi, target_end);
      return target_end + 2;
    }
    if (!Is(*target_end, kSpace)) Fail(kBadPi, target_end);
    const char* end = PastTerminator(target_end, "?>");
    if (end == nullptr) Fail(kBadPi, target_end);
    return end;
  }

  // A comment, from the '<' of its "<!--" to the first "-->".
  const char* ReadComment(const char* p) const {
    const char* end = PastTerminator(p + 4, "-->");
    if (end == nullptr) Fail(kBadComment, p + 4);
    CheckComment(std::string_view(p + 4, static_cast<std::size_t>(end - 3 - (p + 4))), Offset(p));
    return end;
  }

  // A document type declaration: it ends at the first '>' that stands outside quotes.
  const char* ReadDoctype(const char* p) {
    const char* after_keyword = p + 9;
    const bool spaced = after_keyword < end_ && Is(*after_keyword, kSpace);
    const char* body = SkipSpace(after_keyword);
    const char* end = body;
    for (; end < end_ && *end != '>'; ++end) {
      if (*end == '"' || *end == '\'') {
        end = static_cast<const char*>(std::memchr(end + 1, *end, end_ - end - 1));
        if (end == nullptr) Fail(kBadDoctype, p);
      }
    }
    if (end == end_) Fail(kBadDoctype, p);
    CheckDoctype(std::string_view(body, static_cast<std::size_t>(end - body)), spaced,
                 Offset(body));
    has_doctype_ = true;
    return end + 1;
  }

  const char* begin_;
  const char* end_;
  const ElementVisitor& visit_;
  XmlTextSummary summary_;
  bool has_doctype_ = false;
  std::vector<std::string_view> open_;     // the names of the open elements, the root first
  std::vector<AttributeView> attributes_;  // of the start tag being read
  std::vector<std::size_t> cooked_;        // which of them need CookValues
  std::string scratch_;                    // the values CookValues made
  NameSet names_;                          // of the start tag being read, when tested
  // The attribute names of the last element that had names of its own.
  std::vector<std::string_view> previous_names_;
};

}  // namespace

RootLayout ScanElements(std::string_view text, const ElementVisitor& visit) {
  return ElementScanner(text, visit).ScanDocument();
}

void ReadStartTag(std::string_view text, std::size_t position, const ElementVisitor& visit) {
  ElementScanner(text, visit).VisitStartTag(position);
}

}  // namespace xml

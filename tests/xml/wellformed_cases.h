// The documents that strict loading is judged on, shared by the tests that judge it: a table of
// malformed and well-formed documents with this loader's verdicts (and libxml2's, where it
// decides otherwise on purpose), and variants made from good documents byte by byte.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/text.h"

namespace xml_cases {

using namespace std::string_literals;

// Makes bytes readable in a failure message.
inline std::string Printable(const std::string& bytes) {
  // Printable ASCII is copied as it stands and each other byte becomes \x and two hexadecimal
  // digits, so a tab comes out as \x09.
  std::string out;
  // The bytes are taken as unsigned. Where char is signed, C3 would otherwise be negative, fail
  // the range check for the wrong reason and be printed as FFFFFFC3.
  for (unsigned char c : bytes) {
    // The backslash is escaped too, as \x5C, so that a backslash in the output can only start an
    // escape and two different inputs never print alike.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // An escape takes four characters and the terminating zero, so eight are enough as long as
      // the value is a single byte.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// One row of the table: a document, the verdict expected of this loader, and a reason where
// libxml2 is expected to decide differently. Rows are written as aggregates, so the order of the
// members matters, and a new member belongs at the end with a default value.
struct Case {
  // A letter for the group and a number within it. The numbers need not follow the order of the
  // table: A11 to A14 stand before A08.
  const char* id;
  const char* what;
  // Holds the document with its length, since some documents contain zero bytes. T10 needs the s
  // suffix on its literal for this; a plain literal would be cut at the zero and test an unclosed
  // root instead.
  std::string bytes;
  // The verdict is for the document as a whole, and the group does not settle it: W07 stands among
  // the well-formed documents and is refused here because of its internal subset.
  bool accept;                       // this loader's verdict
  // Null means that both parsers agree. Each row that sets it has accept false, so it marks a
  // document that libxml2 takes and this loader refuses.
  const char* difference = nullptr;  // why libxml2 decides the other way, where it does
};

// Reasons for the deliberate differences.
inline constexpr char kDtdSubset[] =
    "an internal DTD subset is refused (rule files have none); libxml2 reads it";
// Also covers a mark and a declaration that differ only in byte order, as in E08. E07 is no
// conflict: "UTF-16" names no byte order and leaves it to the mark.
inline constexpr char kBomConflict[] =
    "a byte-order mark and a declaration that disagree are a fatal error in XML 1.0; libxml2 "
    "follows the mark";
// For E09, whose bytes really are UTF-16. E06 declares UTF-16 over 8-bit bytes and carries no
// reason, since both parsers refuse it.
inline constexpr char kUtf16WithoutBom[] =
    "XML requires UTF-16 text to begin with a byte-order mark; libxml2 guesses from the first "
    "bytes";
// Only for "1." with nothing after it. Version 2.0 in D07 is refused by both parsers and needs no
// reason.
inline constexpr char kVersionDigits[] =
    "XML 1.0 requires a digit after \"1.\"; libxml2 accepts the version with a warning";
// For Y05, where the name follows the keyword directly, as in "<!DOCTYPEa>".
inline constexpr char kDoctypeSpace[] =
    "XML requires white space after <!DOCTYPE; libxml2 does without";
// The DOCTYPE makes the difference here: the same reference without one, in T02, is refused by
// both parsers.
inline constexpr char kExternalDtdEntity[] =
    "no DTD is read, so the entity is undefined; libxml2 does not read the external DTD either, "
    "but takes an undefined entity there for a warning";

// An element with `count` attributes named n0, n1, ..., and then, when `repeated` is given,
// one more named like the attribute of that number.
inline std::string ManyAttributes(int count, int repeated = -1) {
  // ManyAttributes(2, 0) gives an element a with n0, n1 and n0 again, each with an empty value.
  // The result is a complete document, since the element closes itself.
  std::string text = "<a";
  // The running number keeps the names distinct, so without a repeat the element is well-formed
  // however large the count is.
  for (int i = 0; i < count; ++i) text += " n" + std::to_string(i) + "=\"\"";
  // The repeat comes last, after all the distinct names, so a check must still know the early ones
  // when it gets there. It is a duplicate only if its number is below count; ManyAttributes(2, 2)
  // would just add a third distinct name.
  if (repeated >= 0) text += " n" + std::to_string(repeated) + "=\"\"";
  return text + "/>";
}

inline const std::vector<Case>& Cases() {
  // Built once, on the first call, including the long attribute lists. When adding bytes as \x
  // escapes, split the literal if a hexadecimal digit follows, as N08 does before its "b": the
  // escape would otherwise swallow that letter.
  static const std::vector<Case> cases = {
      // Well-formed.
      {"W01", "minimal document", "<a/>", true},
      {"W02", "declaration, attribute, text, trailing newline",
       "<?xml version=\"1.0\"?>\n<a b=\"c\">text</a>\n", true},
      {"W03", "comments and PIs before and after the root",
       "<!-- c --><?p d?><a/><!-- e --><?q?>\n", true},
      {"W04", "predefined entities and character references up to U+10FFFF",
       "<a b=\"&lt;&gt;&amp;&apos;&quot;\">&#65;&#x41;&#x10FFFF;&#0065;</a>", true},
      {"W05", "CDATA holding ]] < &", "<a><![CDATA[ ]] < & ]]></a>", true},
      {"W06", "tab and LF in an attribute; DEL and U+0085 in text",
       "<a b=\"\t\n\">\x7F\xC2\x85</a>", true},
      {"W07", "internal DTD entity declared and used", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       false, kDtdSubset},
      {"W08", "UTF-8 BOM, UTF-8 declaration, non-ASCII text",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>", true},
      {"W09", "UTF-8 BOM then white space, no declaration", "\xEF\xBB\xBF\n <a/>", true},
      {"W10", "ISO-8859-1 declared, byte E9",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", true},
      {"W11", "windows-1252 declared, bytes 80 and E9",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\xE9</a>", true},
      {"W12", "UTF-16LE with BOM", testkit::Utf16WithMark(u"<a b=\"\u00E9\">\u20AC</a>", true),
       true},
      {"W13", "non-ASCII element and attribute names", "<\xC3\xA9l \xC3\xA0=\"1\"/>", true},
      {"W14", "ISO-8859-1 declared, bytes C3 A9",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", true},
      // Structure.
      {"S01", "two root elements", "<a/><b/>", false},
      {"S02", "text after the root", "<a/>text", false},
      {"S03", "text before the root", "text<a/>", false},
      {"S04", "empty document", "", false},
      {"S05", "DOCTYPE after the root", "<a/><!DOCTYPE a>", false},
      {"S06", "one character after the root (the last byte, which pugixml drops)", "<a/>x", false},
      {"S07", "> after the root as the last byte", "<a/><!-- c -->\n>", false},
      {"S08", "a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", false},
      {"S09", "CDATA outside the root", "<![CDATA[x]]><a/>", false},
      {"S10", "no-break space outside the root", "<a/>\xC2\xA0", false},
      {"S11", "only white space and a comment", " <!-- c -->\n", false},
      // Declarations.
      {"D01", "XML declaration after a newline", "\n<?xml version=\"1.0\"?><a/>", false},
      {"D02", "UTF-8 BOM, space, then the XML declaration",
       "\xEF\xBB\xBF <?xml version=\"1.0\"?><a/>", false},
      {"D03", "XML declaration after the root", "<a/><?xml version=\"1.0\"?>", false},
      {"D04", "XML declaration without version", "<?xml encoding=\"UTF-8\"?><a/>", false},
      {"D05", "single quotes and standalone",
       "<?xml version='1.0' encoding='utf-8' standalone='yes' ?><a/>", true},
      {"D06", "standalone before encoding",
       "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?><a/>", false},
      {"D07", "version 2.0", "<?xml version=\"2.0\"?><a/>", false},
      {"D08", "version 1. without digits", "<?xml version=\"1.\"?><a/>", false, kVersionDigits},
      {"D09", "encoding name starting with a digit",
       "<?xml version=\"1.0\" encoding=\"8bit\"?><a/>", false},
      {"D10", "declaration written <?XML", "<?XML version=\"1.0\"?><a/>", false},
      {"D11", "declaration inside the root", "<a><?xml version=\"1.0\"?></a>", false},
      {"D12", "xml-stylesheet processing instruction", "<?xml-stylesheet href=\"s\"?><a/>", true},
      {"D13", "no white space between the items", "<?xml version=\"1.0\"encoding=\"utf-8\"?><a/>",
       false},
      // Attributes.
      {"A01", "duplicate attribute", "<a b=\"1\" b=\"2\"/>", false},
      {"A02", "< in an attribute value", "<a b=\"<\"/>", false},
      {"A03", "raw & in an attribute value", "<a b=\"&\"/>", false},
      {"A04", "U+0001 in an attribute value", "<a b=\"\x01\"/>", false},
      {"A05", "> and ]]> in an attribute value", "<a b=\"x > ]]>\"/>", true},
      {"A06", "duplicate non-ASCII attribute", "<a \xC3\xA9=\"1\" x=\"\" \xC3\xA9=\"2\"/>", false},
      {"A07", "duplicate among many attributes",
       "<a a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\" a8=\"\" a9=\"\" b1=\"\" b2=\"\" "
       "b3=\"\" b4=\"\" b5=\"\" b6=\"\" b7=\"\" b8=\"\" b9=\"\" a5=\"\"/>",
       false},
      // Past a few dozen names the check for duplicates works another way.
      {"A11", "5,000 distinct attributes", ManyAttributes(5000), true},
      {"A12", "5,000 attributes, the first named again", ManyAttributes(5000, 0), false},
      {"A13", "5,000 attributes, one past the first few dozen named again",
       ManyAttributes(5000, 40), false},
      {"A14", "5,000 attributes, the last named again", ManyAttributes(5000, 4999), false},
      {"A08", "no white space between attributes", "<a b=\"1\"c=\"2\"/>", false},
      {"A09", "white space around =, empty value", "<a b = \"\" c\n=\n'x'/>", true},
      {"A10", "< in the second of several values", "<a b=\"1\" c=\"x<y\" d=\"&amp;\"/>", false},
      // Text and references.
      {"T01", "raw & in text", "<a>&</a>", false},
      {"T02", "undefined entity in text (no DTD)", "<a>&e;</a>", false},
      {"T03", "undefined entity in an attribute", "<a b=\"&e;\"/>", false},
      {"T04", "character reference to U+0001", "<a>&#1;</a>", false},
      {"T05", "character reference to U+0000", "<a>&#0;</a>", false},
      {"T06", "character reference beyond U+10FFFF", "<a>&#x110000;</a>", false},
      {"T07", "]]> in text", "<a>]]></a>", false},
      {"T08", "raw < in text", "<a><</a>", false},
      {"T09", "raw U+0001 in text", "<a>\x01</a>", false},
      {"T10", "raw NUL byte in text", "<a>\0</a>"s, false},
      {"T11", "U+FFFE in text", "<a>\xEF\xBF\xBE</a>", false},
      {"T12", "character reference to a surrogate", "<a>&#xD800;</a>", false},
      {"T13", "character reference with capital X", "<a>&#X41;</a>", false},
      {"T14", "character reference to U+FFFE", "<a b=\"&#xFFFE;\"/>", false},
      {"T15", "reference without its ;", "<a>&lt</a>", false},
      {"T16", "CR LF and lone CR line ends", "<a\r\nb=\"1\r\n2\">\rx\r\n</a>\r\n", true},
      {"T17", "]]> spelt with a reference in text", "<a>]]&gt;</a>", true},
      // Names.
      {"N01", "element name starting with a digit", "<1a/>", false},
      {"N02", "element name U+00D7 (not a name start character)", "<\xC3\x97/>", false},
      {"N03", "mismatched end tag", "<a></b>", false},
      {"N04", "unclosed root", "<a>", false},
      {"N05", "U+00B7 inside a name", "<a\xC2\xB7/>", true},
      {"N06", "U+0300 starting a name", "<\xCC\x80/>", false},
      {"N07", "attribute name with U+00D7", "<a b\xC3\x97=\"1\"/>", false},
      {"N08", "no-break space inside a name",
       "<a\xC2\xA0"
       "b/>",
       false},
      // Comments.
      {"C01", "unclosed comment", "<!-- x <a/>", false},
      {"C02", "-- inside a comment", "<!-- a -- b --><a/>", false},
      {"C03", "comment ending in -", "<a><!-- x ---></a>", false},
      {"C04", "empty comment", "<!----><a/>", true},
      // Document type declarations.
      {"Y01", "DOCTYPE with a public and a system identifier",
       "<!DOCTYPE a PUBLIC \"-//x//y\" 'y.dtd'><a/>", true},
      {"Y02", "public identifier with a character it may not have",
       "<!DOCTYPE a PUBLIC \"-//x{\" \"y\"><a/>", false},
      {"Y03", "SYSTEM without its literal", "<!DOCTYPE a SYSTEM><a/>", false},
      {"Y04", "two DOCTYPEs", "<!DOCTYPE a><!DOCTYPE a><a/>", false},
      {"Y05", "no white space after <!DOCTYPE", "<!DOCTYPEa><a/>", false, kDoctypeSpace},
      {"Y06", "entity in a document with an external DTD",
       "<!DOCTYPE a SYSTEM \"x.dtd\"><a>&e;</a>", false, kExternalDtdEntity},
      {"Y07", "internal subset without entities", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", false,
       kDtdSubset},
      // Encodings.
      {"E01", "no declaration (so UTF-8), byte E9 invalid", "<a>\xE9</a>", false},
      {"E02", "UTF-8 declared, byte E9 invalid",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE9</a>", false},
      {"E03", "UTF-8 encoded surrogate U+D800", "<a>\xED\xA0\x80</a>", false},
      {"E04", "UTF-8 BOM but ISO-8859-1 declared",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false, kBomConflict},
      {"E05", "UTF-16LE BOM but UTF-8 declared",
       testkit::Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true), false,
       kBomConflict},
      {"E06", "UTF-16 declared, no BOM, 8-bit bytes",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},
      {"E07", "UTF-16BE with BOM and declaration",
       testkit::Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00FC</a>", false),
       true},
      {"E08", "UTF-16LE BOM but UTF-16BE declared",
       testkit::Utf16WithMark(u"<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><a/>", true), false,
       kBomConflict},
      {"E09", "UTF-16LE without BOM, UTF-16 declared",
       testkit::Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true), false,
       kUtf16WithoutBom},
      {"E10", "KOI8-R declared", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xC1</a>", true},
      {"E11", "US-ASCII declared, byte E9",
       "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>\xE9</a>", false},
      {"E12", "windows-1252 declared, byte 81 (unassigned)",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>", false},
      {"E13", "unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>", false},
      {"E14", "truncated UTF-8 sequence at the end", "<a/>\xC3", false},
      {"E15", "overlong UTF-8 for '<'", "<a>\xC0\xBC</a>", false},
  };
  // The reference is to the static table, so callers may keep it, and pointers into its rows, for
  // the rest of the run.
  return cases;
}

// Good documents, cut, garbled and extended at every byte.
// Bytes put in, one or two per position, chosen by the position so that every byte value of
// the list meets every kind of place in the documents.
inline constexpr char kVariantBytes[] = "<>&\"'=/!?-];# \nx1:.\x01\x7F\x80\xC3\xFF";
// Leaves out the zero that ends the literal, which gives 24 bytes. AddVariants takes its indexes
// modulo this count, so bytes can be added to the list freely, though that changes which byte
// lands at which position.
inline constexpr size_t kVariantByteCount = sizeof kVariantBytes - 1;

// The variants of `seed`, added to `variants`.
inline void AddVariants(const std::string& seed, std::vector<std::string>& variants) {
  // Each position gives up to five variants: a cut, a dropped byte, two replacements and an
  // insertion. No verdict comes with them, because some stay well-formed, such as a seed that
  // loses its final newline. The seed itself is never among them.
  for (size_t i = 0; i < seed.size(); ++i) {
    // Keeps only the bytes before position i, so the first variant of a seed is the empty document
    // and the longest cut lacks just the last byte.
    variants.push_back(seed.substr(0, i));
    // At the last position substr starts exactly at the end, which is allowed and gives an empty
    // string. The variant then equals the cut made just before it, so the list can hold
    // duplicates.
    variants.push_back(seed.substr(0, i) + seed.substr(i + 1));
    // Two picks per position, 11 places apart in the byte list. Since 7 and 24 share no factor,
    // each pick runs through the whole list in 24 successive positions. Position 0 takes indexes 0
    // and 11, "<" and ";"; position 1 takes 7 and 18, "!" and ".".
    for (size_t k : {i * 7, i * 7 + 11}) {
      std::string changed = seed;
      changed[i] = kVariantBytes[k % kVariantByteCount];
      // The picked byte can be the one already there, as at position 0 of a seed that starts with
      // "<". That would add the unchanged document, so it is skipped.
      if (changed != seed) variants.push_back(changed);
    }
    // Inserts before byte i and keeps everything else: position 0 gets index 5, "=", and position
    // 1 gets index 8, "?". Nothing is put after the last byte.
    variants.push_back(seed.substr(0, i) + kVariantBytes[(i * 3 + 5) % kVariantByteCount] +
                       seed.substr(i));
  }
  // One zero byte in the middle, once per seed, as the list above has none. It must be the
  // character '\0': a string literal "\0" would count as empty and add nothing. In a UTF-16 seed
  // the extra byte also shifts the pairing of all the bytes after it.
  variants.push_back(seed.substr(0, seed.size() / 2) + '\0' + seed.substr(seed.size() / 2));
}

// The variants of the good documents: UTF-8 ones, ISO-8859-1 and UTF-16 with a byte-order mark.
inline std::vector<std::string> Variants() {
  // Built anew and returned by value on every call, unlike the table of Cases, so a caller that
  // loops over it should keep the result.
  std::vector<std::string> variants;
  // A rule file with the usual shapes: many attributes on one element, empty values, a reference
  // inside a value, and tabs between elements. It is plain ASCII, so a high byte put in by a
  // variant has no valid sequence around it.
  AddVariants(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<ReportEvents>\n"
      "\t<rule ruleId=\"6F9619FF-8B86-D011-B42D-00C04FC964FF\" practiceCode=\"ABC01\" "
      "project=\"Billing\" reportName=\"Daily claims\" "
      "reportId=\"0E984725-C51C-4BF4-9960-E1C80E27ABA0\" provider=\"Crystal\" "
      "friendlyFileName=\"Daily claims.pdf\" fileName=\"rpt1.rpt\" preprocessor=\"\" "
      "specialProcessing=\"0\" removeSource=\"True\" targetKey=\"INBOX\" "
      "targetURL=\"https://reports.example.net/in?n=1&amp;f=pdf\" "
      "publicKey=\"MIGfMA0GCSqGSIb3DQEBAQUAA4GN\" permission=\"7\" />\n"
      "\t<rule ruleId=\"\" practiceCode=\"NIMBEX\" />\n"
      "</ReportEvents>\n",
      variants);
  // Gathers the syntax that the rule file lacks: CR LF line ends, comments outside the root,
  // single quotes, character references, a processing instruction, and names outside ASCII. The
  // CDATA section ends in "]]]]>", which is two brackets of content followed by the real end mark.
  AddVariants(
      "<?xml version='1.0'?>\r\n"
      "<!-- note -->\r\n"
      "<doc a=\"1\" b='&#x41;&lt;\"'>\r\n"
      "  <p>x &amp; y &#233;<![CDATA[<raw> & ]]]]><?pi data?></p>\r\n"
      "  <\xC3\xA9 \xC3\xBC=\"\xC3\xB6\">t</\xC3\xA9>\r\n"
      "</doc>\r\n"
      "<!-- end -->\r\n",
      variants);
  // Here high bytes are characters by themselves, so a C3 put into the text leaves the encoding
  // valid, where in UTF-8 it would need a continuation byte after it.
  AddVariants("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xFC&#xE9;</a>",
              variants);
  // The variants work on bytes, not characters, so here they also damage the mark itself, and a
  // cut at an odd length ends inside a character.
  AddVariants(testkit::Utf16WithMark(
                  u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b='\u00E9'>\u20AC</a>", true),
              variants);
  // The variants stand seed by seed in the order of the calls above, the same on every run, so an
  // index identifies a variant until a seed or the byte list changes.
  return variants;
}

}  // namespace xml_cases

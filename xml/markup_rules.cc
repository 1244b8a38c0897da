/*
 * Turns two yes-or-no tests, on a name and on a comment's text, into XmlSyntaxErrors placed at the
 * caller's offset.
 */
#include "markup_rules.h"

#include <string>

#include "characters.h"
#include "syntax_error.h"

namespace xml {

void CheckName(std::string_view name, std::size_t offset) {
  if (!IsXmlName(name)) {
    throw XmlSyntaxError(
        "The name " + Quoted(name) + " has a character that XML does not allow in names", offset);
  }
}

void CheckComment(std::string_view text, std::size_t offset) {
  // The second test catches <!--a--->, whose text is "a-".
  if (text.find("--") != std::string_view::npos || text.ends_with('-')) {
    throw XmlSyntaxError("A comment must not contain -- nor end with -", offset);
  }
}

}  // namespace xml

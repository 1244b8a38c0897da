// The program's text formatting: "%s" takes the next value, "%%" gives one '%'.
//
// Every message built from a fixed text and values ("File not found: %s") goes through
// Format, so a format that does not fit its values fails the same way everywhere.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// `format` with each "%s" replaced by the next of `values`, in order, and "%%" by '%'. Values
// are inserted as they are; a '%' inside a value is not read as a placeholder. Values left over
// are ignored. Too few values, any conversion other than "%s" or "%%" (the values are texts, so
// "%d" does not fit), or a '%' that ends the format throws EConvertError:
// "Format '<format>' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace base

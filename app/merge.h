// The rule merge: every rule of one update file merged into the shared rule document on behalf
// of one practice.
//
// Each rule is first moved to the practice (its practiceCode becomes `practice_code`) unless
// its practiceCode, upper-cased, is "NIMBEX"; that one keeps the code as the file writes it.
// Then, under one hold of the shared document's lock (one read and one write of the document):
// a rule whose key is not stored is added as it is; a stored rule is removed when the update's
// provider, upper-cased, is "DELETE", and otherwise replaced by the update's rule with the
// stored permission. Upper-casing changes the ASCII letters a to z only.
//
// Blocks for the whole merge, including every wait for the lock. After each rule the progress
// moves to the number of rules handled and handles its pending events once; its maximum is set
// once, to the number of rules, before the first.
//
// Failures throw, and end the merge at that rule: rules handled before stay merged. An update
// that does not parse throws "Error refreshing from <path>" before the shared document is
// touched; a missing update file has no rules, and a merge without rules neither reads nor
// writes the shared document. A stored key held by several elements throws "More than one rule
// found"; a stored permission that is no number throws platform::EConvertError; the shared file
// service and the XML layer throw their own errors. The merge never adds an element for a key
// that the shared document already holds.
#pragma once

#include <string>

#include "app/progress.h"

namespace app {

void ApplyUpdate(const std::string& update_file, const std::string& practice_code,
                 Progress& progress);

}  // namespace app

// Where a one-line text goes when the place laid out for it is too narrow for this platform's
// font: rather than clip the text, the place widens on the same centre.
#pragma once

#include <QRect>

namespace app::window {

// `home` when `text_width` fits in it; otherwise `home` widened to `text_width` on the same
// centre (an odd extra pixel goes to the right), shifted back inside 0..`client_width` and no
// wider than that. Height and top stay those of `home`.
QRect WidenToFit(const QRect& home, int text_width, int client_width);

}  // namespace app::window

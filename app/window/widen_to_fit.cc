/*
 * Widens a rectangle about its centre for longer text, within the client width.
 */
#include "app/window/widen_to_fit.h"

#include <algorithm>

namespace app::window {

QRect WidenToFit(const QRect& home, int text_width, int client_width) {
  if (text_width <= home.width()) return home;
  const int width = std::min(text_width, client_width);
  const int left = home.left() - (width - home.width()) / 2;
  QRect rect = home;
  // setLeft keeps the right edge and so changes the width; setWidth must follow.
  rect.setLeft(std::clamp(left, 0, client_width - width));
  rect.setWidth(width);
  return rect;
}

}  // namespace app::window

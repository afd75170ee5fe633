// Input events for tests, described as the display would deliver them.
#pragma once

#include "standin/window_testing.h"

inline standin::InputEvent Key(standin::InputEvent::Type type, const char* key, bool repeat = false,
                               bool alt = false) {
  standin::InputEvent event;
  event.type = type;
  event.key = key;
  event.repeat = repeat;
  event.alt = alt;
  return event;
}

inline standin::InputEvent Mouse(standin::InputEvent::Type type, int x, int y, int button = 0,
                                 unsigned held = 0) {
  standin::InputEvent event;
  event.type = type;
  event.x = x;
  event.y = y;
  event.button = button;
  event.heldButtons = held;
  return event;
}

#pragma once
// Places the replay rows of one drawing inside their container: the rows hang
// from the container's top edge, one under the other.
#include <string_view>

#include "platform/ui.h"

class AutoExpandGridLayoutGroup {
 public:
  plat::Control* container = nullptr;

  // Places the container's children named iD, in child order; rows of an
  // older drawing (other names) are left alone until they are removed.
  void AllineaPaginaReplay(std::string_view iD);
};

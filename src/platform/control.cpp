/*
 * Searches the control tree downwards by name, depth first and excluding the starting control, and
 * upwards for an inactive control or ancestor.
 */
#include "platform/ui.h"

namespace plat {

Control* Control::Find(std::string_view childName) {
  for (auto& child : children) {
    if (child->name == childName) return child.get();
    if (Control* found = child->Find(childName)) return found;
  }
  return nullptr;
}

bool Control::ActiveInHierarchy() const {
  for (const Control* c = this; c; c = c->parent)
    if (!c->active) return false;
  return true;
}

}  // namespace plat

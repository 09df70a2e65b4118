/*
 * Keeps one process-wide pointer to the current link, without owning it.
 */
#include "online/online_link.h"

namespace Online {

namespace {
Link* current = nullptr;
}

Link* CurrentLink() { return current; }
void SetCurrentLink(Link* link) { current = link; }

}  // namespace Online

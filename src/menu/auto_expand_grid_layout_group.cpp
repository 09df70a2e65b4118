/*
 * Lays out the container's children named iD as consecutive rows, scaled to its width; j counts
 * only the matching children, so a child of another name between them leaves no gap.
 */
#include "menu/auto_expand_grid_layout_group.h"

#include "menu/menu_logic.h"

void AutoExpandGridLayoutGroup::AllineaPaginaReplay(std::string_view iD) {
  if (!container) return;
  const float w = container->rect.sizeDelta.x;
  if (w == 0) return;  // a collapsed container has no room to scale into
  int j = 0;
  for (auto& child : container->children) {
    if (child->name != iD) continue;
    const menu::RowPlacement p = menu::PlaceRow(w, j);
    child->rect.anchoredPosition = p.anchoredPosition;
    child->rect.anchorMin = p.anchorMin;
    child->rect.anchorMax = p.anchorMax;
    child->rect.scale = p.scale;
    ++j;
  }
}

#include <nlohmann/json.hpp>
#include "imgui_internal.h"
#include "match/board_view.h"

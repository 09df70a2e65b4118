#include <nlohmann/json.hpp>
#include "imgui_internal.h"

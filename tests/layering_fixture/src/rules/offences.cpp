#include "rules/engine.h"

// Brackets [ and ], a semicolon; and a \ must not shift the line numbers.
#include <nlohmann/json.hpp>
#include <unistd.h>
#include "codes.h"
#include "platform/log.h"
#include <benchmark>
#include <SDL.h>

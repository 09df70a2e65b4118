// The rules core may include the standard library and its own headers.
#include <bit>
#include <cstdint>
#  include <string_view>
#include "rules/codes.h"
// #include <SDL.h> (a comment, not an include)

#include "bot/search.h"
// The computer player may include the standard library, the rules and its own headers.
#include "match/local_authority.h"
#include <pthread.h>
#include "search.h"
#include "platform/engine.h"
#include <thread>
#include "rules/partita.h"
#  include <vector>

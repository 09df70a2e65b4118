#include <mutex>
#include "base/workers.h"
#include "rules/partita.h"
#include <asio.hpp>

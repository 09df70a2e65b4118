#include <string>
#include "protocol/protocol.h"
#include "rules/partita.h"
#include <asio.hpp>

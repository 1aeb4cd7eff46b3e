#pragma once

#include "StreamServer.h"

#include <optional>
#include <string>

namespace trvserver {

// One operator command line: an order for the network thread, or the end, or a status print.
struct ServerCommand {
    enum class Kind { Order, End, Status };
    Kind kind = Kind::Status;
    ServerOrder order;  // for Kind::Order
};

struct ParsedCommand {
    std::optional<ServerCommand> command;  // none for an empty line or an error
    std::string error;                     // empty for an empty line
};

ParsedCommand parseServerCommand(const std::string& line);

}  // namespace trvserver

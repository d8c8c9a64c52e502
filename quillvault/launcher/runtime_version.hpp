// Which runtime this start-up library was built for.
#pragma once

#include <string_view>

namespace quillvault::launcher {

// True when `running`, an engine version text such as "11.3.244.8-node.33",
// names engine `major`.`minor` (any build and patch level).
bool same_engine_line(std::string_view running, int major, int minor);

}  // namespace quillvault::launcher

// A seam for tests: a failure injected into the PNG encoder's strips.
#pragma once

#include <cstddef>
#include <functional>

namespace plotforge::graphics::png_fault {

// Called at the start of every strip, on the thread that encodes it, with
// the strip's index; what it throws stands for a failure of that strip (an
// allocation, say). Empty, the default: nothing is called. Set it only while
// no image is being encoded.
void set_strip_hook(std::function<void(std::size_t strip)> hook);

}  // namespace plotforge::graphics::png_fault

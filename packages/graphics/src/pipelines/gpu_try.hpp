// Early returns for the pipelines' chains of GPU calls: a failure of the GPU
// layer becomes the renderer's Graphics error with the layer's text.
#pragma once

#include <core/expected.hpp>

#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"
#include "pipelines/texture.hpp"

namespace plotforge::graphics {

template <class T>
core::Expected<T, GraphicsError> check(gpu::Expected<T> made) {
  if (!made) return core::fail(gpu_failure(made.error()));
  return std::move(*made);
}

inline core::Expected<void, GraphicsError> check(gpu::Expected<void> done) {
  if (!done) return core::fail(gpu_failure(done.error()));
  return {};
}

}  // namespace plotforge::graphics

// `var` = the value of an Expected<T, GraphicsError>, or return its error.
#define PF_TRY(var, expr)                                                  \
  auto var##_result = (expr);                                              \
  if (!var##_result) return ::plotforge::core::fail(var##_result.error()); \
  auto var = std::move(*var##_result)

#define PF_TRY_VOID(expr)                                            \
  do {                                                               \
    auto pf_done_ = (expr);                                          \
    if (!pf_done_) return ::plotforge::core::fail(pf_done_.error()); \
  } while (0)

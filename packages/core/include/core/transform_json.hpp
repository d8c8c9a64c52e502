// JSON writing of a Transform: an object with "type" first, then the
// variant's parameters in declared order; non-finite parameters become null.
//   Linear{0, 1} -> {"type":"Linear","min":0.0,"max":1.0}
// Reading is decode_json<Transform> (core/requests_decode.hpp).
#pragma once

#include <string>

#include <core/json_writer.hpp>
#include <transforms/transform.hpp>

namespace plotforge::core {

void write_json(JsonWriter& writer, const transforms::Transform& transform);

[[nodiscard]] std::string to_json(const transforms::Transform& transform);

}  // namespace plotforge::core

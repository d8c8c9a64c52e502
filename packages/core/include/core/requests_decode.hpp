// Decoding of store request bodies (core/requests.hpp) and of a Transform.
//
//   auto request = core::decode_json<core::StoreGraphRequest>(body);
//   if (!request) return fail(request.error());   // JsonError: message and offset
//
// The body is exactly one JSON value (whitespace around it allowed). Every
// record reads from a JSON object (keys in any order, undeclared keys skipped,
// a field given twice refused, the first missing required field reported) or
// from a JSON array of its fields in declared order. Only the parts of the
// graph request accept their camelCase aliases. The result owns all its data;
// nothing refers to `body` afterwards, and a failure hands on no partial record.
#pragma once

#include <string_view>

#include <core/expected.hpp>
#include <core/json_reader.hpp>
#include <core/requests.hpp>

namespace plotforge::core {

// Success: the decoded record. Error: JsonError with the reader's message
// (naming the record or field concerned) and the byte offset of the failure.
// Instantiated for StoreGraphRequest, StoreChartRequest, StoreSeriesRequest,
// StoreSpectralGraphRequest, StoreImagesRequest, Transform and each record
// they contain.
template <class T>
[[nodiscard]] Expected<T, JsonError> decode_json(std::string_view body);

}  // namespace plotforge::core

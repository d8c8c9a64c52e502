/*
 * Turns a request body into any described request record or into a transform, and writes a
 * transform back out as JSON. decode_json drives one json::Reader through three steps: it refuses
 * an empty body, reads the value with the read_value overload for the target type, and refuses
 * anything left after that value. Records go through the generic readers in schema.hpp. The
 * overloads here cover scalars, raw JSON values, annotation pairs and the tagged Transform. Every
 * reader records its error in the reader and returns false, and decode_json then takes that error
 * out.
 */
#include "core/requests_decode.hpp"

#include <optional>

#include "core/transform_json.hpp"
#include "requests/schema.hpp"

namespace plotforge::core {
namespace json {

// The scalar overloads defer to the reader's own parsers, so the grammar and range messages the
// tests check (leading zero, out of range for u32 and so on) come from there.
bool read_value(Reader& r, std::string& out) { return r.read_string(out); }
bool read_value(Reader& r, bool& out) { return r.read_bool(out); }
bool read_value(Reader& r, double& out) { return r.read_f64(out); }
bool read_value(Reader& r, float& out) { return r.read_f32_common(out); }
bool read_value(Reader& r, std::uint32_t& out) { return r.read_u32(out); }
bool read_value(Reader& r, std::uint16_t& out) { return r.read_u16(out); }
bool read_value(Reader& r, std::int32_t& out) { return r.read_i32(out); }

// The first character picks the kind. Anything that does not open a string, null, boolean, array
// or object is labelled Number, and capture_value then accepts or refuses it.
bool read_value(Reader& r, JsonValue& out) {
  using Kind = JsonValue::Kind;
  // Cleared before either branch fills it, so a reused value carries no earlier text.
  out.text.clear();
  switch (r.peek()) {
    case '"':
      out.kind = Kind::String;
      // Strings are stored decoded and without quotes. Every other kind keeps its JSON text as
      // captured; the tests show {"k": [1, true]} kept as {"k":[1,true]}.
      return r.read_string(out.text);
    case 'n':
      out.kind = Kind::Null;
      break;
    case 't':
    case 'f':
      out.kind = Kind::Bool;
      break;
    case '[':
      out.kind = Kind::Array;
      break;
    case '{':
      out.kind = Kind::Object;
      break;
    default:
      out.kind = Kind::Number;
      break;
  }
  return r.capture_value(out.text);
}

// Exactly two elements: an i32 index, then a string. The peeks give each wrong length its own
// message: [] reports length 0, [5] reports length 1, and a third element stops at the comma after
// the text.
bool read_value(Reader& r, Annotation& out) {
  if (r.peek() != '[') return r.fail_type("a pair of index and text");
  if (!r.enter()) return false;
  r.advance();
  if (r.peek() == ']') return r.fail("invalid length 0, expected a pair of index and text");
  if (!r.read_i32(out.index)) return false;
  if (r.peek() == ']') return r.fail("invalid length 1, expected a pair of index and text");
  if (!r.expect(',')) return false;
  if (!r.read_string(out.text)) return false;
  if (r.peek() == ',') return r.fail("invalid length, expected a pair of index and text");
  if (!r.expect(']')) return false;
  // Reached only on success, so each enter that succeeds and reads a whole pair is matched by one
  // leave.
  r.leave();
  return true;
}

namespace {

constexpr std::string_view kVariants = "expected one of `Linear`, `Log`, `Biex`";

// params lists the parameter names in declared order, which is also the element order of the array
// form; count says how many of the four slots the variant uses.
struct TransformShape {
  std::string_view name;
  std::array<std::string_view, 4> params;
  std::size_t count;
};

// A row's position is its variant index. make_transform maps 0 to Linear, 1 to Log and any other
// index to Biex, so the order here and the order there must agree.
constexpr TransformShape kShapes[] = {
    {"Linear", {"min", "max"}, 2},
    {"Log", {"decades_offset", "pos_decades"}, 2},
    {"Biex", {"max", "neg_decades", "pos_decades", "width_basis"}, 4},
};

Transform make_transform(std::size_t variant, const std::array<double, 4>& p) {
  switch (variant) {
    case 0:
      return {transforms::Linear{p[0], p[1]}};
    case 1:
      return {transforms::Log{p[0], p[1]}};
    default:
      return {transforms::Biex{p[0], p[1], p[2], p[3]}};
  }
}

// The variant named by a tag string, or fails listing the three names.
std::optional<std::size_t> read_tag(Reader& r) {
  if (r.peek() != '"') {
    r.fail_type("a transform type: " + std::string(kVariants));
    return std::nullopt;
  }
  // Kept so that an unknown tag's error points at the tag's opening quote rather than past its
  // end.
  const std::size_t at = r.offset();
  std::string tag;
  if (!r.read_string(tag)) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (tag == kShapes[i].name) return i;
  }
  r.seek(at);
  r.fail("unknown variant `" + tag + "`, " + std::string(kVariants));
  return std::nullopt;
}

// Object form: "type" may stand anywhere, so the other members are checked
// (well formed, within the depth limit) and remembered by offset, and the
// parameters are read from them once the variant is known.
bool read_transform_object(Reader& r, Transform& out) {
  std::optional<std::size_t> variant;
  struct Member {
    std::string key;
    std::size_t value_at;
  };
  std::vector<Member> members;
  std::string scratch;
  // First pass. "type" is read as soon as it is met. Every other member is only validated by
  // check_value and remembered by the offset of its value, because its meaning depends on a
  // variant that may come later.
  const bool ok = read_members(r, scratch, [&](std::string_view key, std::size_t key_at) {
    if (key != "type") {
      members.push_back({std::string(key), r.offset()});
      return r.check_value();
    }
    if (variant) {
      // The error points at the second "type" key, not at its value.
      r.seek(key_at);
      return r.fail("duplicate field `type` in enum Transform");
    }
    variant = read_tag(r);
    return variant.has_value();
  });
  if (!ok) return false;
  // The reader stands just past the '}'; end_at - 1 is the '}' itself, where the missing-field
  // errors point.
  const std::size_t end_at = r.offset();
  if (!variant) {
    r.seek(end_at - 1);
    return r.fail("missing field `type` in enum Transform");
  }
  const TransformShape& shape = kShapes[*variant];
  std::array<double, 4> params{};
  std::array<bool, 4> seen{};
  // Second pass, in body order. Keys that are not parameters of the chosen variant are ignored
  // here after having been checked, like "min" in a Log. A repeated parameter fails at the value
  // of its second occurrence.
  for (const Member& m : members) {
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (m.key != shape.params[i]) continue;
      r.seek(m.value_at);
      if (seen[i])
        return r.fail("duplicate field `" + m.key + "` in Transform::" + std::string(shape.name));
      seen[i] = true;
      if (!r.read_f64(params[i])) {
        r.add_context(" in field `" + m.key + "` of Transform::" + std::string(shape.name));
        return false;
      }
    }
  }
  // Back to just after the object so that the caller continues from there; the check below moves
  // to the '}' only if it fails.
  r.seek(end_at);
  // Only the first missing parameter in declared order is named; for Biex without width_basis the
  // message ends "missing field `width_basis` in Transform::Biex".
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (!seen[i]) {
      r.seek(end_at - 1);
      return r.fail("missing field `" + std::string(shape.params[i]) +
                    "` in Transform::" + std::string(shape.name));
    }
  }
  out = make_transform(*variant, params);
  return true;
}

// Array form: the tag, then the parameters in declared order.
bool read_transform_array(Reader& r, Transform& out) {
  // read_value already saw the '[' before calling, so no check is needed here.
  r.advance();  // '['
  if (r.peek() == ']') return r.fail("invalid length 0, expected a transform type first");
  const auto variant = read_tag(r);
  if (!variant) return false;
  const TransformShape& shape = kShapes[*variant];
  std::array<double, 4> params{};
  // Each parameter follows a comma. An early ']' reports how many parameters came, with the tag
  // not counted: ["Linear",0] gives "invalid length 1, expected Transform::Linear with 2
  // parameters".
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (r.peek() == ']') {
      return r.fail("invalid length " + std::to_string(i) +
                    ", expected Transform::" + std::string(shape.name) + " with " +
                    std::to_string(shape.count) + " parameters");
    }
    if (!r.expect(',')) return false;
    if (!r.read_f64(params[i])) {
      r.add_context(" in field `" + std::string(shape.params[i]) +
                    "` of Transform::" + std::string(shape.name));
      return false;
    }
  }
  // A comma here means there are more elements than the variant has parameters.
  if (r.peek() != ']') {
    return r.fail("invalid length, expected Transform::" + std::string(shape.name) + " with " +
                  std::to_string(shape.count) + " parameters");
  }
  r.advance();
  out = make_transform(*variant, params);
  return true;
}

}  // namespace

// Only the object and array forms exist; a bare tag string is refused as a type error. leave runs
// only on success, mirroring the record readers.
bool read_value(Reader& r, Transform& out) {
  const char c = r.peek();
  if (c != '{' && c != '[') return r.fail_type("enum Transform");
  if (!r.enter()) return false;
  const bool ok = c == '{' ? read_transform_object(r, out) : read_transform_array(r, out);
  if (ok) r.leave();
  return ok;
}

}  // namespace json

template <class T>
Expected<T, JsonError> decode_json(std::string_view body) {
  json::Reader reader(body);
  // Value-initialised, so fields the body leaves out (defaulted ones, or trailing ones in the
  // array form) keep their construction defaults.
  T out{};
  // peek gives '\0' at the end of input. The tests show the same for a body of only whitespace,
  // which also fails with the EOF message.
  if (reader.peek() == '\0') {
    reader.fail("EOF while parsing a value");
    return fail(std::move(reader).take_error());
  }
  if (!json::read_value(reader, out)) return fail(std::move(reader).take_error());
  // Whitespace after the value is allowed; the tests accept a trailing line feed but refuse " x".
  if (!reader.at_end()) {
    reader.fail("trailing characters");
    return fail(std::move(reader).take_error());
  }
  return out;
}

// The template body exists only in this file, so each type that is decoded elsewhere needs one of
// these explicit instantiations.
#define PF_DECODE(T) template Expected<T, JsonError> decode_json<T>(std::string_view)
PF_DECODE(StoreGraphRequest);
PF_DECODE(Parameter);
PF_DECODE(RequestTransform);
PF_DECODE(RequestHistogram);
PF_DECODE(RequestGate);
PF_DECODE(RequestGeometry);
PF_DECODE(StoreChartRequest);
PF_DECODE(Factor);
PF_DECODE(Matrix);
PF_DECODE(StoreSeriesRequest);
PF_DECODE(SeriesData);
PF_DECODE(Series);
PF_DECODE(ChartLabels);
PF_DECODE(StoreSpectralGraphRequest);
PF_DECODE(SpectralPopulationData);
PF_DECODE(StoreImagesRequest);
PF_DECODE(Transform);
#undef PF_DECODE

std::string to_string(const JsonError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

// Always the object form: "type" first, then the parameters in the same order as kShapes.
// read_transform_object reads that order back, and the round-trip tests rely on it.
void write_json(JsonWriter& writer, const transforms::Transform& transform) {
  writer.begin_object();
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        writer.key("type");
        if constexpr (std::is_same_v<T, transforms::Linear>) {
          writer.string("Linear");
          writer.key("min");
          writer.number(t.min);
          writer.key("max");
          writer.number(t.max);
        } else if constexpr (std::is_same_v<T, transforms::Log>) {
          writer.string("Log");
          writer.key("decades_offset");
          writer.number(t.decades_offset);
          writer.key("pos_decades");
          writer.number(t.pos_decades);
        } else {
          writer.string("Biex");
          writer.key("max");
          writer.number(t.max);
          writer.key("neg_decades");
          writer.number(t.neg_decades);
          writer.key("pos_decades");
          writer.number(t.pos_decades);
          writer.key("width_basis");
          writer.number(t.width_basis);
        }
      },
      transform.kind);
  writer.end_object();
}

std::string to_json(const transforms::Transform& transform) {
  JsonWriter writer;
  write_json(writer, transform);
  return std::move(writer).take();
}

}  // namespace plotforge::core

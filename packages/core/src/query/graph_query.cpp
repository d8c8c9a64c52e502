// Bracket-array reading of the graph query, strict mode, nesting depth 5.
//
// The query is first parsed into a tree (maps, indexed and plain sequences,
// texts), where a key given twice turns its node invalid instead of failing at
// once; the record is then read from the tree's top level in byte order of
// the keys, so the first failing key in that order decides the error.
#include "core/query.hpp"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "query/query_text.hpp"

namespace plotforge::core {
namespace {

// After this many bracket segments, the rest of the key, brackets included, becomes one literal
// key segment.
constexpr int kMaxBrackets = 5;

struct Node;
using NodePtr = std::unique_ptr<Node>;

// A node uses only the container that matches its kind. Children are owned through unique_ptr and
// freed along with the tree.
struct Node {
  enum class Kind { Empty, Text, Map, Indexed, Sequence, Invalid };
  Kind kind = Kind::Empty;
  std::string text;  // Text: the value; Invalid: the message
  std::map<std::string, NodePtr> map;
  std::map<std::uint64_t, NodePtr> indexed;
  std::vector<NodePtr> sequence;

  // Dropping the children makes first_invalid report this node's message. Later inserts through
  // this node stop at it, so it stays invalid.
  void invalidate(std::string message) {
    kind = Kind::Invalid;
    text = std::move(message);
    map.clear();
    indexed.clear();
    sequence.clear();
  }
};

const char* kBracketNote =
    "\nThe key holds a bracket that was not read as nesting: an encoded bracket (%5B, %5D) is a "
    "literal character in strict reading, and so is nesting deeper than 5 levels.";

// `key` is only the last path segment (a map key or a decimal index), so a repeated `zz[q]` is
// reported as `"q"`.
std::string repeated_key(const std::string& key) {
  std::string message = "Multiple values for one key: \"" + key + "\"";
  if (key.find('[') != std::string::npos) message += kBracketNote;
  return message;
}

const char* kMapIntoNonMap = "Attempted to insert map value into non-map structure";
const char* kSeqIntoNonSeq = "Attempted to insert seq value into non-seq structure";

// A short rendering of a node for "tried to insert a new key into ...".
std::string render(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Text:
      return "Flat(\"" + node.text + "\")";
    case Node::Kind::Invalid:
      return "Invalid(\"" + node.text + "\")";
    case Node::Kind::Sequence:
      return "Sequence";
    case Node::Kind::Indexed:
      return "OrderedSeq";
    case Node::Kind::Map:
      return "Nested";
    case Node::Kind::Empty:
      return "Uninitialised";
  }
  return "";
}

// Key uses `key`, Index uses `index`, and Push (from `[]`) uses neither.
struct Segment {
  enum class Kind { Key, Index, Push };
  Kind kind = Kind::Key;
  std::string key;
  std::uint64_t index = 0;
};

// A single forward cursor over `raw_`; `pos_` is the byte offset that parse_failed reports.
class QueryParser {
 public:
  explicit QueryParser(std::string_view raw) : raw_(raw) {}

  // Fills `root` (a map); false with `error_` set on a parse failure.
  bool parse(Node& root) {
    // The root is a map even for an empty query, so the caller then finds no `ids`.
    root.kind = Node::Kind::Map;
    while (pos_ < raw_.size()) {
      // Runs of `&` are skipped between pairs.
      if (raw_[pos_] == '&') {
        ++pos_;
        continue;
      }
      if (!parse_pair(root)) return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool parse_failed(const std::string& message) {
    // The position is wherever the cursor stopped. For `ids=x&a[` it is 8, the length of the
    // query.
    error_ = "parsing failed with error: '" + message + "' at position: " + std::to_string(pos_);
    return false;
  }

  // Unlike form reading, bytes that are not valid UTF-8 after decoding are refused. The message is
  // stored bare, without the "parsing failed" wrapper.
  bool decoded(std::string_view raw, std::string& out) {
    out = query::percent_decode(raw);
    if (auto e = query::utf8_error(out)) {
      error_ = *e;
      return false;
    }
    return true;
  }

  // Reads one key and its optional value, leaving `pos_` on the next `&` or at the end, then
  // inserts the value into the tree.
  bool parse_pair(Node& root) {
    std::vector<Segment> segments;
    const std::size_t key_start = pos_;
    // Scanning stops only at a literal `[`; decoding comes after, so `a%5Bb%5D` becomes the plain
    // key `a[b]`.
    while (pos_ < raw_.size() && raw_[pos_] != '=' && raw_[pos_] != '[' && raw_[pos_] != '&')
      ++pos_;
    Segment top;
    if (!decoded(raw_.substr(key_start, pos_ - key_start), top.key)) return false;
    segments.push_back(std::move(top));

    int brackets = 0;
    while (pos_ < raw_.size() && raw_[pos_] == '[') {
      // For example, `a[b][c][d][e][f][g]` gives the segments a, b, c, d, e, f and then `[g]`.
      if (brackets == kMaxBrackets) {
        // Too deep: the rest of the key is one literal key.
        const std::size_t from = pos_;
        while (pos_ < raw_.size() && raw_[pos_] != '=' && raw_[pos_] != '&') ++pos_;
        Segment rest;
        if (!decoded(raw_.substr(from, pos_ - from), rest.key)) return false;
        segments.push_back(std::move(rest));
        break;
      }
      ++pos_;  // '['
      // Handles a key that ends right after `[`, as in `a[`.
      if (pos_ >= raw_.size()) return parse_failed("query string ended before expected");
      const auto c = static_cast<unsigned char>(raw_[pos_]);
      Segment segment;
      // `a[[` is refused at the offset of the second bracket.
      if (c == '[') return parse_failed("found another opening bracket before the closed bracket");
      if (c == ']') {
        segment.kind = Segment::Kind::Push;
      } else if (c < 0x20 || c >= 0x7F) {
        std::string shown = c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
        return parse_failed("unexpected character: " + shown);
      } else {
        const std::size_t from = pos_;
        while (pos_ < raw_.size() && raw_[pos_] != ']' && raw_[pos_] != '&') ++pos_;
        if (pos_ >= raw_.size() || raw_[pos_] != ']') {
          return parse_failed("query string ended before expected");
        }
        const std::string_view inner = raw_.substr(from, pos_ - from);
        // At most 18 digits can be summed without overflowing 64 bits. Such text is an Index, not
        // decoded, so `[007]` and `[7]` name the same slot. Anything else is a Key and is
        // percent-decoded.
        bool all_digits = inner.size() <= 18;
        for (char d : inner) all_digits = all_digits && d >= '0' && d <= '9';
        if (all_digits) {
          segment.kind = Segment::Kind::Index;
          for (char d : inner)
            segment.index = segment.index * 10 + static_cast<std::uint64_t>(d - '0');
        } else if (!decoded(inner, segment.key)) {
          return false;
        }
      }
      ++pos_;  // ']'
      ++brackets;
      // After `]` only `=`, `&`, `[` or the end may follow; in `a[b]c=1` the `c` at offset 10 is
      // refused.
      if (pos_ < raw_.size()) {
        const char next = raw_[pos_];
        if (next != '=' && next != '&' && next != '[') {
          std::string shown =
              static_cast<unsigned char>(next) < 0x80 ? std::string(1, next) : "\xEF\xBF\xBD";
          return parse_failed("Unexpected character: '" + shown + "' found when parsing");
        }
      }
      segments.push_back(std::move(segment));
    }

    std::string value;
    // Without `=`, the value is empty, as with `key=`. The value runs to the next `&`, so `zz=1=2`
    // gives `1=2`.
    if (pos_ < raw_.size() && raw_[pos_] == '=') {
      ++pos_;
      const std::size_t from = pos_;
      while (pos_ < raw_.size() && raw_[pos_] != '&') ++pos_;
      if (!decoded(raw_.substr(from, pos_ - from), value)) return false;
    }
    return insert(root, segments, 0, std::move(value));
  }

  // Puts `value` at the path segments[i..] below `node`.
  bool insert(Node& node, std::vector<Segment>& segments, std::size_t i, std::string value) {
    const Segment& segment = segments[i];
    const bool last = i + 1 == segments.size();
    // An invalid node takes any further value without error and stays invalid.
    if (node.kind == Node::Kind::Invalid) return true;
    switch (segment.kind) {
      case Segment::Kind::Key: {
        // An empty node takes the kind that its first segment asks for.
        if (node.kind == Node::Kind::Empty) node.kind = Node::Kind::Map;
        if (node.kind != Node::Kind::Map) {
          // A key below a text value is the only clash that stops parsing at once; all other
          // clashes leave an invalid node that matters only when it is read.
          if (node.kind == Node::Kind::Text) {
            return parse_failed("tried to insert a new key into " + render(node));
          }
          // A key into a sequence marks the node, so `a[]=1&a[b]=2` is reported only when `a` is
          // read.
          node.invalidate(kMapIntoNonMap);
          return true;
        }
        return insert_below(node.map[segment.key], segment.key, segments, i, std::move(value));
      }
      case Segment::Kind::Index: {
        if (node.kind == Node::Kind::Empty) node.kind = Node::Kind::Indexed;
        // An index into a map, a push sequence or a text also marks the node; only a key into a
        // text stops parsing.
        if (node.kind != Node::Kind::Indexed) {
          node.invalidate(kSeqIntoNonSeq);
          return true;
        }
        return insert_below(node.indexed[segment.index], std::to_string(segment.index), segments, i,
                            std::move(value));
      }
      case Segment::Kind::Push: {
        if (node.kind == Node::Kind::Empty) node.kind = Node::Kind::Sequence;
        if (node.kind != Node::Kind::Sequence) {
          node.invalidate(kSeqIntoNonSeq);
          return true;
        }
        // Every `[]` appends a fresh child, so pushes never count as repeats: `a[]=1&a[]=2` gives
        // two entries.
        node.sequence.push_back(std::make_unique<Node>());
        Node& child = *node.sequence.back();
        if (last) {
          child.kind = Node::Kind::Text;
          child.text = std::move(value);
          return true;
        }
        return insert(child, segments, i + 1, std::move(value));
      }
    }
    return true;
  }

  // Puts `value` at segments[i..] through the map or index slot `slot` that
  // segments[i] names: a path ending at a slot already given makes it invalid
  // (named by `key`); a longer path goes on below it.
  bool insert_below(NodePtr& slot, const std::string& key, std::vector<Segment>& segments,
                    std::size_t i, std::string value) {
    // When the path ends at a filled slot, the slot is marked invalid whatever it holds. For
    // example, `a[b]=1&a=2` turns the map at `a` into a repeat of `"a"`.
    if (i + 1 == segments.size()) {
      if (slot) {
        slot->invalidate(repeated_key(key));
      } else {
        slot = std::make_unique<Node>();
        slot->kind = Node::Kind::Text;
        slot->text = std::move(value);
      }
      return true;
    }
    // A new slot starts Empty, and the next segment decides its kind.
    if (!slot) slot = std::make_unique<Node>();
    return insert(*slot, segments, i + 1, std::move(value));
  }

  // A view only: the text passed in must outlive the parser.
  std::string_view raw_;
  std::size_t pos_ = 0;
  std::string error_;
};

// The first invalid node below `node` in key order, if any.
const Node* first_invalid(const Node& node) {
  // Depth first, with map keys in byte order and indices in ascending order, so the reported
  // message matches the order in which fields are read.
  if (node.kind == Node::Kind::Invalid) return &node;
  for (const auto& [k, child] : node.map) {
    if (const Node* bad = first_invalid(*child)) return bad;
  }
  for (const auto& [k, child] : node.indexed) {
    if (const Node* bad = first_invalid(*child)) return bad;
  }
  for (const auto& child : node.sequence) {
    if (const Node* bad = first_invalid(*child)) return bad;
  }
  return nullptr;
}

// Callers pass only nodes that are neither text nor invalid, so the default stands for push
// sequences.
const char* nested_name(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Map:
      return "a Map";
    case Node::Kind::Indexed:
      return "an OrderedSequence";
    default:
      return "a Sequence";
  }
}

// The value of a text field; nested values are refused.
bool text_of(const Node& node, std::string& out, std::string& error) {
  // A repeated key is reported here, when its field is read, using the message stored by
  // invalidate.
  if (node.kind == Node::Kind::Invalid) {
    error = node.text;
    return false;
  }
  if (node.kind == Node::Kind::Map) {
    error = "invalid type: map, expected a string";
    return false;
  }
  // Both indexed and push sequences give the same sequence message.
  if (node.kind != Node::Kind::Text) {
    error = "invalid type: sequence, expected a string";
    return false;
  }
  out = node.text;
  return true;
}

// The text of a scalar field of type `type`, or false with the error.
bool scalar_of(const Node& node, const char* type, const std::string*& out, std::string& error) {
  // `out` points into the node and stays valid only while the tree lives.
  if (node.kind == Node::Kind::Invalid) {
    error = node.text;
    return false;
  }
  if (node.kind != Node::Kind::Text) {
    error = std::string("Expected: \"") + type + "\", got " + nested_name(node);
    return false;
  }
  out = &node.text;
  return true;
}

bool read_field(GetGraphRequest& r, bool& has_ids, const std::string& key, const Node& node,
                std::string& error) {
  auto optional_text = [&](std::optional<std::string>& field) {
    std::string text;
    if (!text_of(node, text, error)) return false;
    // Empty text leaves the field absent, so `plot_types=` sets nothing.
    if (!text.empty()) field = std::move(text);
    return true;
  };
  auto optional_bool = [&](std::optional<bool>& field) {
    const std::string* text;
    if (!scalar_of(node, "bool", text, error)) return false;
    // An empty or bare value means absence, so `width=` and a bare `show_axes` are accepted here,
    // unlike in form reading.
    if (text->empty()) return true;
    bool v;
    if (!query::parse_bool(*text, v, error)) return false;
    field = v;
    return true;
  };
  auto optional_u32 = [&](std::optional<std::uint32_t>& field) {
    const std::string* text;
    if (!scalar_of(node, "u32", text, error)) return false;
    if (text->empty()) return true;
    std::uint32_t v;
    if (!query::parse_unsigned(*text, v, error)) return false;
    field = v;
    return true;
  };
  if (key == "ids") {
    has_ids = true;
    // `ids` keeps empty text, so a bare `ids` gives a present empty string.
    return text_of(node, r.ids, error);
  }
  if (key == "plot_types") return optional_text(r.plot_types);
  if (key == "color_palettes") return optional_text(r.color_palettes);
  if (key == "point_colors") return optional_text(r.point_colors);
  if (key == "contour_levels") return optional_text(r.contour_levels);
  if (key == "smoothing") return optional_text(r.smoothing);
  if (key == "show_axes") return optional_bool(r.show_axes);
  if (key == "show_gates") return optional_bool(r.show_gates);
  if (key == "width") return optional_u32(r.width);
  if (key == "height") return optional_u32(r.height);
  if (key == "background_color") return optional_text(r.background_color);
  if (key == "seeker_location") return optional_text(r.seeker_location);
  if (key == "pixel_ratio") {
    const std::string* text;
    if (!scalar_of(node, "f32", text, error)) return false;
    if (text->empty()) return true;
    float v;
    if (!query::parse_f32(*text, v, error)) return false;
    r.pixel_ratio = v;
    return true;
  }
  // Not a field: ignored, unless something inside it is invalid.
  if (const Node* bad = first_invalid(node)) {
    error = bad->text;
    return false;
  }
  return true;
}

}  // namespace

Expected<GetGraphRequest, QueryError> read_graph_query(std::string_view raw) {
  Node root;
  QueryParser parser(raw);
  // Parse failures are reported before any field error.
  if (!parser.parse(root)) return fail(QueryError{parser.error()});
  GetGraphRequest request;
  bool has_ids = false;
  std::string error;
  for (const auto& [key, node] : root.map) {
    if (!read_field(request, has_ids, key, *node, error)) return fail(QueryError{error});
  }
  // Checked after all keys, so in `width=x` the bad width is reported, not the missing ids.
  if (!has_ids) return fail(QueryError{"missing field `ids`"});
  return request;
}

}  // namespace plotforge::core

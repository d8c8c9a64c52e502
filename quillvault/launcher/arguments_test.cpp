/*
 * Checks how rewrite_arguments builds the vector the runtime sees: a table of incoming arguments,
 * PKG_EXECPATH values and baked areas, the one-block string layout, the cap on baked options, an
 * option cut off by the area's end, and the library's own baked area. Each case sets the
 * environment through ExecPathSwitch, rewrites through `rewrite`, compares the copied strings and
 * frees the result with `release`. The strings must be copied out before `release`, which frees
 * them.
 */
#include "arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quillvault::launcher {
namespace {

// Sets PKG_EXECPATH (or unsets it) for one case and puts the old value back.
class ExecPathSwitch {
 public:
  // The old value is saved before anything changes, so the destructor can put it back.
  explicit ExecPathSwitch(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("PKG_EXECPATH")) old_ = old;
    if (value) {
      setenv("PKG_EXECPATH", value->c_str(), 1);
    } else {
      unsetenv("PKG_EXECPATH");
    }
  }
  ~ExecPathSwitch() {
    if (old_) {
      setenv("PKG_EXECPATH", old_->c_str(), 1);
    } else {
      unsetenv("PKG_EXECPATH");
    }
  }

 private:
  // Empty when PKG_EXECPATH was unset on construction, so the destructor unsets it again.
  std::optional<std::string> old_;
};

// Keeps the raw result beside the copies, so tests can check pointers and the terminating NULL
// before releasing it.
struct Rewritten {
  std::vector<std::string> values;
  RewrittenArguments raw;
};

// `args` is taken by value so that the `char*` entries point into strings that outlive the call;
// the result does not depend on them afterwards, because the rewrite copies every string.
Rewritten rewrite(std::vector<std::string> args, std::span<const char> baked) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the vector with NULL, as a real argv is.
  argv.push_back(nullptr);
  const RewrittenArguments raw =
      rewrite_arguments(static_cast<int>(args.size()), argv.data(), baked);
  Rewritten out{{}, raw};
  for (int i = 0; i < raw.count; ++i) out.values.emplace_back(raw.values[i]);
  return out;
}

// The rewritten strings are copies; the caller's vector may go away.
void release(const RewrittenArguments& raw) {
  // All strings share one malloc'd block that starts at values[0], so a single free releases them
  // all; the guard covers a zero count.
  if (raw.count > 0) std::free(raw.values[0]);
  std::free(raw.values);
}

// One byte, the list's empty terminator, so append_baked_options returns 1.
constexpr char kNothingBaked[] = "";
// The literal adds its own final NUL, which ends the list: "--no-warnings\0\0".
constexpr char kTwoBaked[] = "--max-old-space-size=64\0--no-warnings\0";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> switch_value;
  std::span<const char> baked;
  std::vector<std::string> expected;
};

TEST(RewriteArgumentsTest, BuildsTheVectorTheRuntimeSees) {
  const std::string marker = kMarker;
  const std::vector<Case> cases = {
      {"no arguments", {"/bin/qv"}, std::nullopt, kNothingBaked, {"/bin/qv", marker}},
      {"two arguments",
       {"/bin/qv", "a", "b"},
       std::nullopt,
       kNothingBaked,
       {"/bin/qv", marker, "a", "b"}},
      {"plain runtime",
       {"/bin/qv", "script.js"},
       kPlainRuntime,
       kNothingBaked,
       {"/bin/qv", "script.js"}},
      {"another switch value",
       {"/bin/qv", "a"},
       "something-else",
       kNothingBaked,
       {"/bin/qv", marker, "a"}},
      {"empty switch value", {"/bin/qv"}, "", kNothingBaked, {"/bin/qv", marker}},
      {"switch value with a suffix",
       {"/bin/qv"},
       "PKG_INVOKE_NODEJS_",
       kNothingBaked,
       {"/bin/qv", marker}},
      {"empty and spaced arguments",
       {"/bin/qv", "", "a b"},
       std::nullopt,
       kNothingBaked,
       {"/bin/qv", marker, "", "a b"}},
      {"baked options before the marker",
       {"/bin/qv", "x"},
       std::nullopt,
       kTwoBaked,
       {"/bin/qv", "--max-old-space-size=64", "--no-warnings", marker, "x"}},
      {"baked options in the plain runtime",
       {"/bin/qv", "s.js"},
       kPlainRuntime,
       kTwoBaked,
       {"/bin/qv", "--max-old-space-size=64", "--no-warnings", "s.js"}},
      {"empty incoming vector", {}, std::nullopt, kNothingBaked, {"quillvault", marker}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExecPathSwitch with(c.switch_value);
    const Rewritten r = rewrite(c.args, c.baked);
    EXPECT_EQ(r.values, c.expected);
    // The entry at `count` must be the terminating NULL.
    EXPECT_EQ(r.raw.values[r.raw.count], nullptr);
    release(r.raw);
  }
}

TEST(RewriteArgumentsTest, StringsLieInOneBlockInOrder) {
  const ExecPathSwitch with(std::nullopt);
  const Rewritten r = rewrite({"/bin/qv", "first", "", "third"}, kTwoBaked);
  // 7 = program name + 2 baked options + marker + 3 incoming arguments.
  ASSERT_EQ(r.raw.count, 7);
  for (int i = 1; i < r.raw.count; ++i) {
    // Each string must start just past the previous one's NUL.
    EXPECT_EQ(r.raw.values[i], r.raw.values[i - 1] + std::strlen(r.raw.values[i - 1]) + 1) << i;
  }
  // Copies, not the baked area itself: the runtime may write into them.
  EXPECT_NE(r.raw.values[1], kTwoBaked);
  release(r.raw);
}

// The baked options and the marker share kExtraSlots - 1 entries, and the
// vector has room for them whatever comes in: an empty incoming vector used
// to get its program name written one entry past the end.
TEST(RewriteArgumentsTest, BakedOptionsStayWithinTheirRoom) {
  std::string area;
  // 100 options are more than the 63 entries the room allows, so the cap decides how many are
  // kept; the extra '\0' below ends the list.
  for (int i = 0; i < 100; ++i) area += "-o" + std::to_string(i) + '\0';
  area += '\0';
  struct RoomCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> switch_value;
    int baked;
  };
  const std::vector<RoomCase> cases = {
      {"two arguments", {"/bin/qv", "a", "b"}, std::nullopt, kExtraSlots - 2},
      {"no arguments", {"/bin/qv"}, std::nullopt, kExtraSlots - 2},
      {"empty incoming vector", {}, std::nullopt, kExtraSlots - 2},
      {"plain runtime, no marker", {"/bin/qv", "s.js"}, kPlainRuntime, kExtraSlots - 1},
      {"plain runtime, empty incoming vector", {}, kPlainRuntime, kExtraSlots - 1},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExecPathSwitch with(c.switch_value);
    // These cases only unset the switch or set it to kPlainRuntime, so the marker appears exactly
    // when it is unset.
    const bool marker = !c.switch_value;
    // The incoming arguments after argv[0].
    const int rest = c.args.empty() ? 0 : static_cast<int>(c.args.size()) - 1;
    const Rewritten r = rewrite(c.args, area);
    // For "two arguments": 1 + 62 + 1 + 2 = 66.
    ASSERT_EQ(r.raw.count, 1 + c.baked + (marker ? 1 : 0) + rest);
    // The NULL still lies inside the room: argc (at least one) + kExtraSlots.
    EXPECT_LT(r.raw.count, std::max<int>(c.args.size(), 1) + kExtraSlots);
    // Entries 1 to `baked` hold -o0 onward, so entry `baked` holds the last option kept.
    EXPECT_EQ(r.values[c.baked], "-o" + std::to_string(c.baked - 1));
    if (marker) {
      EXPECT_EQ(r.values[c.baked + 1], kMarker);
    }
    EXPECT_EQ(r.raw.values[r.raw.count], nullptr);
    release(r.raw);
  }
}

TEST(RewriteArgumentsTest, AnOptionWithoutItsTerminatorIsLeftOut) {
  const ExecPathSwitch with(std::nullopt);
  // The area ends inside its second option.
  const char area[] = {'-', 'a', '\0', '-', 'b'};
  // The span covers 5 bytes; strnlen finds no NUL after "-b" before the end, so only "-a" is
  // taken.
  const Rewritten r = rewrite({"/bin/qv"}, area);
  EXPECT_EQ(r.values, (std::vector<std::string>{"/bin/qv", "-a", kMarker}));
  release(r.raw);
}

TEST(RewriteArgumentsTest, ShippedLibraryBakesNothing) {
  const ExecPathSwitch with(std::nullopt);
  // The shipped area begins with its terminator, leaving only the name and the marker.
  const Rewritten r = rewrite({"/bin/qv"}, baked_options());
  EXPECT_EQ(r.values, (std::vector<std::string>{"/bin/qv", kMarker}));
  release(r.raw);
}

}  // namespace
}  // namespace quillvault::launcher

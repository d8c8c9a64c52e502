/*
 * Checks which fields each content_key covers. The worked examples tie the part keys to the same
 * values as the ContentKey tests. Pairs of parts that differ in one field then show whether that
 * field changes the key.
 */
#include "core/part_keys.hpp"

#include <gtest/gtest.h>

#include "core/content_key.hpp"

namespace plotforge::core {
namespace {

std::uint64_t hash_of(std::initializer_list<std::uint8_t> bytes) {
  return siphash13(std::vector<std::uint8_t>(bytes));
}

TEST(PartKeys, WorkedExamples) {
  // These are the same three texts as the ContentKey worked example, so the key is the same
  // constant.
  EXPECT_EQ(content_key(ImageRecord{"a", "b", "png"}), 0x356E050A9B92DF8EULL);
  Histogram h;
  h.res = 2;
  h.values = {1.0f, 0.0f};
  EXPECT_EQ(content_key(h), hash_of({0x02, 0, 0,    0,                                //
                                     0,    0, 0x80, 0, 0, 0, 0, 0, 0xE9, 0xFF, 0x01,  //
                                     0,    0, 0,    0, 0, 0, 0, 0, 0x6A, 0xFF, 0x01}));
}

TEST(PartKeys, WhatTheKeysCover) {
  Histogram plus, minus;
  plus.res = minus.res = 1;
  plus.values = {0.0f};
  minus.values = {-0.0f};
  EXPECT_NE(content_key(plus), content_key(minus));
  // Smoothing state is not part of the key.
  Histogram smoothed = plus;
  // This copy shares every hashed field and only adds smoothing, so its key must not change.
  smoothed.smoothed = std::make_shared<const Smoothing>(Smoothing{{1.0f}, KernelCache(1), 1});
  EXPECT_EQ(content_key(smoothed), content_key(plus));

  AxisScale x{AxisKind::Log, {1, 10, 100}, 0.0, 1024.0, 0};
  AxisScale y = x;
  y.vertical = 1;
  EXPECT_NE(content_key(x), content_key(y));
  AxisScale biex = x;
  biex.kind = AxisKind::Biex;
  biex.min = 5;  // not Linear: the range is not hashed
  // Log and Biex differ only in kind, which is not hashed, and min is ignored for both.
  EXPECT_EQ(content_key(x), content_key(biex));
  AxisScale linear = x;
  linear.kind = AxisKind::Linear;
  EXPECT_NE(content_key(linear), content_key(x));
  AxisScale linear_range = linear;
  linear_range.max = 1000.0;
  EXPECT_NE(content_key(linear), content_key(linear_range));

  GateSet a{{Gate{"Polygon", {{1, 2}}, 0, {0, 0}}}, 64};
  GateSet b = a;
  b.res = 128;
  EXPECT_NE(content_key(a), content_key(b));
  GateSet c = a;
  c.gates[0].ty = "polygon";
  // Gate type texts are compared byte for byte, so case matters.
  EXPECT_NE(content_key(a), content_key(c));
  EXPECT_NE(content_key(GateSet{{}, 0}), content_key(GateSet{{}, 1}));
}

}  // namespace
}  // namespace plotforge::core

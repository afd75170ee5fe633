// The raster's exact divisions against 128-bit integer division: the
// estimate-and-correct forms must give the floor and its remainder exactly
// over the whole range the set-up and the walks use them in (dens up to
// twice the largest triangle's area in subpixels squared, quotients up to
// 2^62, numerators of either sign), the edges of that range included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "d3d9/fixed_point.h"

namespace {

using standin::device::DivideExactly;
using standin::device::ExactDepth;
using standin::device::FloorDiv;
using standin::device::FloorDivBy;

// floor(n / den) and n - that * den by integer division
struct Exact {
  __int128 q, r;
};
Exact FloorOf(__int128 n, int64_t den) {
  __int128 q = n / den, r = n % den;
  if (r < 0) r += den, --q;
  return {q, r};
}

void ExpectDividesExactly(__int128 n, int64_t den) {
  const ExactDepth got = DivideExactly(n, den, 1.0 / static_cast<double>(den));
  const Exact want = FloorOf(n, den);
  EXPECT_EQ(got.r, static_cast<int64_t>(want.r)) << "n " << static_cast<double>(n) << " den " << den;
  EXPECT_EQ(got.q, static_cast<uint32_t>(static_cast<uint64_t>(want.q)))
      << "n " << static_cast<double>(n) << " den " << den;
}

constexpr int64_t kLargestDen = (int64_t{1} << 51) - 1;  // twice a triangle of the whole coordinate range
constexpr __int128 kLargestQuotient = (__int128{1} << 62) - 1;

TEST(ExactDivision, GivesTheFloorAndItsRemainderAtTheEdgesOfItsRange) {
  const int64_t dens[] = {1,
                          2,
                          3,
                          255,
                          256,
                          (int64_t{1} << 30) - 1,
                          int64_t{1} << 30,
                          (int64_t{1} << 30) + 1,
                          (int64_t{1} << 32) + 7,
                          (int64_t{1} << 40) + 3,
                          (int64_t{1} << 50) - 3,
                          kLargestDen};
  for (const int64_t den : dens) {
    // quotients from zero to the largest, each side, and the remainders at
    // either end of their range: numerators that fit in 64 bits and ones
    // that do not
    const __int128 quotients[] = {0,
                                  1,
                                  255,
                                  int64_t{1} << 31,
                                  (int64_t{1} << 32) + 1,
                                  int64_t{1} << 52,
                                  (__int128{1} << 53) + 1,
                                  kLargestQuotient / den,
                                  kLargestQuotient / 3,
                                  kLargestQuotient};
    for (const __int128 q : quotients) {
      for (const int sign : {1, -1}) {
        for (const __int128 r : {__int128{0}, __int128{1}, __int128{den - 1}}) {
          ExpectDividesExactly(sign * (q * den + r), den);
        }
      }
    }
  }
}

TEST(ExactDivision, GivesTheFloorAndItsRemainderAcrossItsRange) {
  std::mt19937_64 random(23);
  for (int i = 0; i < 200000; ++i) {
    const int bits = 1 + static_cast<int>(random() % 51);
    const int64_t den = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(int64_t{1} << bits));
    const __int128 q = static_cast<__int128>(random() >> (2 + random() % 62));
    const __int128 r = static_cast<__int128>(random() % static_cast<uint64_t>(den));
    const __int128 n = q * den + r;
    ExpectDividesExactly(random() & 1 ? n : -n, den);
  }
}

TEST(ExactDivision, FloorDivRoundsTowardMinusInfinity) {
  struct Case {
    int64_t a, b, floor;
  };
  const Case cases[] = {{7, 2, 3},   {-7, 2, -4},  {6, 3, 2},
                        {-6, 3, -2}, {0, 5, 0},    {-1, int64_t{1} << 40, -1},
                        {(int64_t{1} << 52) - 1, 3, ((int64_t{1} << 52) - 1) / 3},
                        {-((int64_t{1} << 52) - 1), 7, -(((int64_t{1} << 52) - 1) / 7) - 1}};
  for (const Case& c : cases) EXPECT_EQ(FloorDiv(c.a, c.b), c.floor) << c.a << " / " << c.b;
}

// The edge walk's floor by a reciprocal made once per edge, over the whole
// range it is stated for (|a| < 2^52, |a / b| < 2^50): its edges, then
// numerators and dens of every size, each against integer division.
TEST(ExactDivision, FloorDivByAReciprocalGivesTheFloorOverItsRange) {
  constexpr int64_t kLargest = (int64_t{1} << 52) - 1;
  constexpr int64_t kQuotients = int64_t{1} << 50;
  struct Case {
    int64_t a, b;
  };
  const Case cases[] = {
      {0, 256},           {-1, 256},          {255, 256},
      {256, 256},         {-256, 256},        {-257, 256},
      {kLargest, 4},      {-kLargest, 4},     {kLargest, kLargest},
      {-kLargest, kLargest}, {kLargest - 1, kLargest},
      {3 * kQuotients - 1, 3}, {-(3 * kQuotients - 1), 3},
      {kQuotients - 1, 1}, {-(kQuotients - 1), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloorDivBy(c.a, c.b, 1.0 / static_cast<double>(c.b)), static_cast<int64_t>(FloorOf(c.a, c.b).q))
        << c.a << " / " << c.b;
  }
  std::mt19937_64 random(29);
  for (int i = 0; i < 200000; ++i) {
    const int bits = 1 + static_cast<int>(random() % 51);
    const int64_t b = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(int64_t{1} << bits));
    // the largest numerator the range allows for this den
    const int64_t most = b >= 4 ? kLargest : b * kQuotients - 1;
    const int64_t a = static_cast<int64_t>(random() % static_cast<uint64_t>(most + 1)) * (random() & 1 ? 1 : -1);
    ASSERT_EQ(FloorDivBy(a, b, 1.0 / static_cast<double>(b)), static_cast<int64_t>(FloorOf(a, b).q))
        << a << " / " << b;
  }
}

}  // namespace

// What the harnesses share: numbers drawn from the fuzzer's bytes with the
// awkward values (NaN, infinities, huge, denormal, signed zero) coming up
// often, and a check that ends the run as a finding when it does not hold.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// A property the harness asserts: when it does not hold, the input is a
// finding (libFuzzer saves it as a crash).
#define FUZZ_CHECK(condition, ...)                                                  \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, \
                   #condition);                                                     \
      std::fprintf(stderr, __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                   \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : provider_(data, size) {}

  bool Empty() { return provider_.remaining_bytes() == 0; }

  template <typename T>
  T Integer() {
    return provider_.ConsumeIntegral<T>();
  }
  template <typename T>
  T Range(T low, T high) {
    return provider_.ConsumeIntegralInRange<T>(low, high);
  }
  bool Bool() { return provider_.ConsumeBool(); }
  // one entry of `table`
  template <typename T, size_t N>
  T Pick(const T (&table)[N]) {
    return table[provider_.ConsumeIntegralInRange<size_t>(0, N - 1)];
  }

  // A float: mostly plain values of a few sizes, often one of the awkward
  // ones, sometimes any bit pattern at all.
  float Number() {
    static constexpr float kAwkward[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-40f /* denormal */, -1e-40f, 1e-30f, 1e30f, -1e30f, 3.4e38f,
        -3.4e38f, 65536.0f, 16384.0f, 2048.0f, 1e6f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::epsilon()};
    switch (provider_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: return Pick(kAwkward);
      case 1: {
        const uint32_t bits = provider_.ConsumeIntegral<uint32_t>();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      case 2: return provider_.ConsumeFloatingPointInRange<float>(-2.0f, 2.0f);
      case 3: return provider_.ConsumeFloatingPointInRange<float>(-100.0f, 100.0f);
      default: return provider_.ConsumeFloatingPointInRange<float>(-1.0f, 120.0f);  // pixels
    }
  }

  // Bytes for a buffer of `size`, from the input while it lasts, then zeros.
  void Fill(void* buffer, size_t size) {
    const size_t taken = provider_.ConsumeData(buffer, size);
    std::memset(static_cast<uint8_t*>(buffer) + taken, 0, size - taken);
  }

  FuzzedDataProvider& Provider() { return provider_; }

 private:
  FuzzedDataProvider provider_;
};

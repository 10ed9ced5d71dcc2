#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace testing_random {

// `n` bytes that every byte value is as likely in, the same for the same seed.
inline std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

}  // namespace testing_random

/*
 * Loads raw picture bytes and averages the distance between two such pictures, which lets a test
 * tell which reference a result lies nearer to.
 */
#include "raw_pictures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace frame_tests {

std::vector<std::uint8_t> ReadRawPicture(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum += std::abs(int{a[i]} - int{b[i]});
  }
  // Two empty pictures give 0 instead of dividing zero by zero.
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

}  // namespace frame_tests

// Emphasis filters: the listed cases, and in-place results that depend on input values
// only (checked against the formula applied to an untouched copy).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/emphasis.h"

namespace {

// Checks two in-place filters that mix each sample with its unfiltered predecessor. Small
// tabulated cases run with coefficient 0.5, and a second test compares 2048 seeded random samples
// with the formulas evaluated on an untouched copy. In both, sample 0 has no predecessor and
// passes through unchanged.
enum class Filter { Pre, De, PreThenDe };

struct EmphasisCase {
  const char* name;
  Filter filter;
  std::vector<float> input;
  int n;  // how many samples the filter is told about
  std::vector<float> expected;
};

class EmphasisCases : public ::testing::TestWithParam<EmphasisCase> {};

}  // namespace

TEST_P(EmphasisCases, GivesTheListedOutput) {
  const EmphasisCase& c = GetParam();
  std::vector<float> x = c.input;
  // Excluding the opposite filter lets PreThenDe run both, pre first: four ones become 1, 0.5,
  // 0.5, 0.5 and then 1, 0.75, 0.5, 0.5, since 0.5 * 0.5 + 0.5 * 1 = 0.75.
  if (c.filter != Filter::De) preEmphasis(x.data(), c.n, 0.5f);
  if (c.filter != Filter::Pre) deEmphasis(x.data(), c.n, 0.5f);
  // Comparing whole vectors also catches a write past n.
  EXPECT_EQ(x, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Listed, EmphasisCases,
    ::testing::Values(
        EmphasisCase{"preEmpty", Filter::Pre, {3, 4}, 0, {3, 4}},
        EmphasisCase{"preSingle", Filter::Pre, {3, 4}, 1, {3, 4}},
        EmphasisCase{"deEmpty", Filter::De, {3, 4}, 0, {3, 4}},
        EmphasisCase{"deSingle", Filter::De, {3, 4}, 1, {3, 4}},
        EmphasisCase{"preOnes", Filter::Pre, {1, 1, 1, 1}, 4, {1, 0.5f, 0.5f, 0.5f}},
        EmphasisCase{"deAlternating", Filter::De, {0, 1, 0, 1}, 4, {0, 0.5f, 0.5f, 0.5f}},
        EmphasisCase{"deImpulse", Filter::De, {0, 0, 1, 0, 0}, 5, {0, 0, 0.5f, 0.5f, 0}},
        EmphasisCase{"pairDoesNotRestore", Filter::PreThenDe, {1, 1, 1, 1}, 4, {1, 0.75f, 0.5f, 0.5f}},
        // Only the first n samples are touched.
        EmphasisCase{"preStopsAtN", Filter::Pre, {2, 2, 2, 8}, 3, {2, 1, 1, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Emphasis, OutputsDependOnInputsOnly) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> input(2048);
  for (float& v : input) v = u(rng);
  for (float c : {0.5f, 0.9375f, -0.3f}) {
    std::vector<float> pre = input, de = input;
    preEmphasis(pre.data(), static_cast<int>(pre.size()), c);
    deEmphasis(de.data(), static_cast<int>(de.size()), c);
    EXPECT_EQ(pre[0], input[0]);
    EXPECT_EQ(de[0], input[0]);
    for (std::size_t k = 1; k < input.size(); ++k) {
      const double x = input[k], prev = input[k - 1];
      // Equality is exact, so the filter must give the same float as double arithmetic rounded
      // once at the end. A filter reading its own output as the predecessor would go wrong from k
      // = 2 on, because sample 0 never changes.
      ASSERT_EQ(pre[k], static_cast<float>(x - static_cast<double>(c) * prev)) << k;
      ASSERT_EQ(de[k], static_cast<float>(c * x + (1.0 - c) * prev)) << k;
    }
  }
}

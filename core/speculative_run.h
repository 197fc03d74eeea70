// Speculative runs: many occurrences of a long sum found at once on truncated
// numbers, then checked exactly in one go.
//
// The exact search costs passes over numbers as long as N per occurrence. A
// run instead finds occurrences k, k-1, ..., m on N and the carried
// coefficient cut to their top bits (the window), and then:
//   find    the free indices q_k > ... > q_m and their estimates, from the
//           window (Lemmas 3 and 4);
//   verify  with one binary splitting of the ratios linking the coefficients
//           (RatioSeries): S = C(q_k, k) + ... + C(q_m, m) and C(q_m, m), then
//           R = N - S, and the run is right iff 0 <= R < C(q_m, m-1) (Lemma 1);
//   commit  only a verified run: N := R, C(q_m, m) carried, k := m - 1.
// A run that fails verification changes nothing; the exact search goes on.
//
// Lemma 1 (unique representation). Every N >= 0 has exactly one
// representation N = C(c_k, k) + ... + C(c_1, 1) with c_k > ... > c_1 >= 0
// (the combinatorial number system), and the exact search's greedy choices
// produce it. If candidates q_k > ... > q_m (m >= 2) leave 0 <= R <
// C(q_m, m-1), then R's own representation with m-1 terms has its top index
// below q_m (its top coefficient is at most R < C(q_m, m-1)); joined to the
// q's it represents N, so by uniqueness every q_j is c_j. Conversely the true
// indices leave the remainder of the search, which is below C(q_m, m-1) (the
// search's Lemma 2). So verification accepts a run exactly when it is right.
//
// Lemma 2 (inside the search phase). The exact search runs while N > k. A
// run keeps only indices q_j > j, and then N_j >= C(q_j, j) >= j + 1, so each
// of its occurrences is one the search would have found, not one for the
// small-remainder phase.
//
// Lemma 3 (estimates from the window). With the window n_w of N/2^s off by at
// most e (the coefficient walks' Lemma 4; e starts at 1 for the cut and grows
// by each subtracted coefficient's bound), the root from n_w 2^s differs from
// the true one by a factor (n_w 2^s / N)^(1/k), within real * rho of it for
// rho = e / n_w <= 1/2 and k >= 2. An estimate is taken only while
// real * rho <= W (the root estimate's Lemma 3, whose margin covers W), and
// the run ends at a root near an integer or out of limits (with estimates),
// leaving that occurrence to the exact search.
//
// Lemma 4 (the window only steers). Indices found on truncated numbers may be
// wrong; Lemma 1 rejects any wrong run. The window and its floor bound how
// long a run goes on, never what it produces.
//
// Lemma 5 (the step up without a division). The truncated walk takes a
// step of ratio a / b as floor(x a / b), and for integers floor(x a / b) <= n
// exactly when x a < (n + 1) b. So whether the step up still fits the window
// is decided by two multiplications, and the step is taken only when it does.
#pragma once

#include <cstdint>
#include <vector>

#include "enumerative_arithmetic.h"
#include "mpz.h"
#include "ratio_series.h"
#include "unrank_search.h"

namespace vli {

struct SpeculationOptions {
  // The window keeps this many top bits (at most an eighth of N's length).
  // Its size sets the length of a run: each occurrence of a dense symbol
  // uses up a few bits of it. A long run makes the verification's products
  // long (they grow with the run), a short one verifies more often on
  // numbers as long as N. Measured at 64000 bytes: 1024 bits take 10-15%
  // less time than 4096 on dense symbols and the same on text; shorter
  // windows gain little more on dense symbols and lose on text, whose
  // mid-length sums then speculate without paying for it.
  uint64_t window_bits = 1024;
  // A run stops before the window's remainder drops below this many bits.
  uint64_t floor_bits = 192;
};

class SpeculativeRun {
 public:
  // Finds, verifies and commits one run for state.k (N > k). Returns true
  // with the run's occurrences in `found`, highest first, once committed;
  // false with `found` empty and the state untouched otherwise.
  bool Run(UnrankState& state, const SpeculationOptions& options, const UnrankFaults& faults,
           UnrankCounters& counters, std::vector<SearchStep>& found);

 private:
  // Candidate occurrences into `found` and their ratios into run_.
  void Find(const UnrankState& state, const SpeculationOptions& options, const UnrankFaults& faults,
            std::vector<SearchStep>& found);
  // Lemma 1 for the run ending with occurrence m at q_m; leaves R in rest_
  // and C(q_m, m) in candidate_.
  bool Verify(const UnrankState& state, uint64_t m, uint64_t q_m);
  void Commit(UnrankState& state, uint64_t m, uint64_t q_m);
  // Lemma 5: whether the truncated C(q + 1, j), from window_q_ holding the
  // truncated C(q, j), is at most window_n_.
  bool UpStepFits(uint64_t q, uint64_t j);

  RatioSeries run_;
  Mpz window_n_, window_c_, window_q_, window_up_, window_bound_;
  Mpz candidate_, rest_, bound_;
};

}  // namespace vli

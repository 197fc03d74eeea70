// Speculative runs: many occurrences of a long sum found at once on truncated
// numbers, then checked exactly in one go.
//
// The exact search costs passes over numbers as long as N per occurrence. A
// run instead finds occurrences k, k-1, ..., m on N and the carried
// coefficient cut to their top bits (the window), and then:
//   find    the free indices q_k > ... > q_m and their estimates, from the
//           window (Facts 3 and 4);
//   verify  with one binary splitting of the ratios linking the coefficients
//           (RatioSeries): S = C(q_k, k) + ... + C(q_m, m) and C(q_m, m), then
//           R = N - S, and the run is right iff 0 <= R < C(q_m, m-1) (Fact 1);
//   commit  only a verified run: N := R, C(q_m, m) carried, k := m - 1.
// A run that fails verification changes nothing; the exact search goes on.
//
// A run is found window by window. The window is cut from an outer window
// (N and the carried coefficient cut to their top few thousand bits), and
// when a window is worn out, the ratios found on it are sealed into a block
// of the run's series, the block is applied to the outer window in
// truncated arithmetic (Fact 6), and the next window is cut from what that
// leaves. The exact verification then covers all the blocks at once.
//
// Fact 1 (unique representation). Every N >= 0 has exactly one
// representation N = C(c_k, k) + ... + C(c_1, 1) with c_k > ... > c_1 >= 0
// (the combinatorial number system), and the exact search's greedy choices
// produce it. If candidates q_k > ... > q_m (m >= 2) leave 0 <= R <
// C(q_m, m-1), then R's own representation with m-1 terms has its top index
// below q_m (its top coefficient is at most R < C(q_m, m-1)); joined to the
// q's it represents N, so by uniqueness every q_j is c_j. Conversely the true
// indices leave the remainder of the search, which is below C(q_m, m-1)
// (unrank_search.h, Fact 2). So verification accepts a run exactly when it
// is right.
//
// Fact 2 (inside the search phase). The exact search runs while N > k. A
// run keeps only indices q_j > j, and then N_j >= C(q_j, j) >= j + 1, so each
// of its occurrences is one the search would have found, not one for the
// small-remainder phase.
//
// Fact 3 (estimates from the window). With the window n_w of N/2^s off by at
// most e (the coefficient walks' Fact 4; e starts at 1 for the cut and grows
// by each subtracted coefficient's bound), the root from n_w 2^s differs from
// the true one by a factor (n_w 2^s / N)^(1/k), within real * rho of it for
// rho = e / n_w <= 1/2 and k >= 2. An estimate is taken only while
// real * rho <= W (root_estimate.h, Fact 3, whose margin covers W), and
// the run ends at a root near an integer or out of limits (with estimates),
// leaving that occurrence to the exact search. The bounds e are computed in
// double, rounded to nearest: by floating_point.h, Fact 2 the exact bounds
// are at most 1.001 times them, which the root estimate's margin covers.
//
// Fact 4 (the window only steers). Indices found on truncated numbers may be
// wrong; Fact 1 rejects any wrong run. The window and its floor bound how
// long a run goes on, never what it produces.
//
// Fact 5 (the step up without a division). The truncated walk takes a
// step of ratio a / b as floor(x a / b), and for integers floor(x a / b) <= n
// exactly when x a < (n + 1) b. So whether the step up still fits the window
// is decided by two multiplications, and the step is taken only when it does.
//
// Fact 6 (a block on the outer window). With c the outer window of C/2^s,
// 0 <= C/2^s - c <= e (walks' Fact 4), and a block of products A, B, W
// (RatioSeries: the block's last coefficient is C A / B and its sum C W /
// B), floor(c W / B) is the sum's window off by less than e W / B + 1, and
// floor(c A / B) the new coefficient's, off by less than e A / B + 1: the
// walks' Fact 4 with the block as one group. The remainder's window, n
// minus the sum's, is off by at most the two bounds added, either way. A
// ratio x / y is below 2^(bits(x) - bits(y) + 1), which bounds W / B and A /
// B without a division. Cutting a value off by e by another 2^t leaves it
// off by e / 2^t + 1. The next window is cut only while the outer window's
// remainder keeps a window's length above its error, so every window
// starts off by less than 2, as one cut from N itself would (1). That
// condition only steers: a window cut from a worn outer window would carry
// its larger error into Find, whose Fact 3 check ends the run, and every
// run is verified exactly whatever its windows were.
//
// Fact 7 (the settling). Find's guess q for occurrence j lies in [j, top).
// The step down then walks while q > j and the window's C(q, j) exceeds n_w,
// and the step up while q + 1 < top and Fact 5 says the next one fits: both
// only steer (Fact 4), whatever the guess. A guess moved far below q* walks
// the truncated coefficient to where the window holds nothing of it (0 once
// C(q, j) < 2^s), so the climb back may overshoot, and verification rejects
// the run. The break after them (q <= j, or a coefficient above n_w) keeps
// Fact 2, and cannot fire while Fact 3's check passes: the error of n_w is
// at least 1 and the root at least 1, so the check needs n_w >= 1e8. Then the
// step down stops above j, since the window's C(j+1, j) is at most (j+1) /
// 2^s < n_w; and a guess of j steps up, since the window's C(j, j) is at most
// 1 and fits (Fact 5), unless top = j + 1, which would leave N below
// C(j+1, j) = j + 1 (unrank_search.h, Fact 2), again excluded. So no test can
// reach the break, and mutants of it survive; it stays as the statement of
// Fact 2 at one comparison an occurrence.
#pragma once

#include <cstdint>
#include <vector>

#include "arithmetic/enumerative_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/ratio_series.h"
#include "arithmetic/unrank_search.h"

namespace vli {

struct SpeculationOptions {
  // The window keeps this many top bits. Each occurrence of a dense symbol
  // uses up a few bits of it, and every occurrence costs the truncated
  // steps on numbers this long. Measured at 64000 bytes: 1024 bits take
  // 10-15% less time than 4096 on dense symbols and the same on text;
  // shorter windows gain little more.
  uint64_t window_bits = 1024;
  // Sums shorter than this are left to the exact search, which is cheaper
  // on them: text's mid-length sums would speculate without paying for it.
  uint64_t start_bits = 8192;
  // A run stops before the window's remainder drops below this many bits.
  uint64_t floor_bits = 192;
  // The outer window: a run goes on from window to window while the top
  // this many bits of N last (Fact 6), so that one verification covers
  // several windows. Measured at 64000 bytes against one window a run:
  // 2048 bits save 6% of binary-50's decoding and 1-2% of dna-4's (4096:
  // 8% and 1%, but slower in time on dna-4), and change nothing on
  // geometric-16 and text.
  uint64_t outer_bits = 2048;
};

// The error bounds of a pair of truncated values, n and c standing for N /
// 2^s and C / 2^s: n off by at most `n` either way, c below by at most `c`.
struct TruncationErrors {
  double n = 0, c = 0;
};

// Fact 6: n -= floor(c w / b) and c := floor(c a / b) for a block of
// products a, b, w; returns the errors that follow from `errors`.
TruncationErrors ApplyBlockTruncated(mpz_ptr n, mpz_ptr c, TruncationErrors errors, mpz_srcptr a,
                                     mpz_srcptr b, mpz_srcptr w, mpz_ptr scratch);

// Fact 6: n_out and c_out := n and c cut by another 2^t; returns their
// errors.
TruncationErrors CutFurther(mpz_srcptr n, mpz_srcptr c, TruncationErrors errors, uint64_t t,
                            mpz_ptr n_out, mpz_ptr c_out);

class SpeculativeRun {
 public:
  // Finds, verifies and commits one run for state.k (N > k). Returns true
  // with the run's occurrences in `found`, highest first, once committed;
  // false with `found` empty and the state untouched otherwise.
  bool Run(UnrankState& state, const SpeculationOptions& options, const UnrankFaults& faults,
           UnrankCounters& counters, std::vector<SearchStep>& found);

 private:
  // The window's cut of the outer window, and its errors (Fact 6).
  struct Cut {
    uint64_t shift = 0;  // window = value / 2^shift, relative to the exact value
    TruncationErrors errors;
  };
  Cut CutWindow(uint64_t window);
  // Candidate occurrences from `first` down, below the free index `top`,
  // into `found` and their ratios into run_, on the window.
  void Find(const Cut& cut, uint64_t first, uint64_t top, uint64_t carried_bits,
            bool with_estimates, const SpeculationOptions& options, const UnrankFaults& faults,
            std::vector<SearchStep>& found);
  // Fact 6: the block just sealed, applied to the outer window; false when
  // what is left cannot give another window.
  bool AdvanceOuter(uint64_t window);
  // Fact 1 for the run ending with occurrence m at q_m; leaves R in rest_
  // and C(q_m, m) in candidate_.
  bool Verify(const UnrankState& state, uint64_t m, uint64_t q_m);
  void Commit(UnrankState& state, uint64_t m, uint64_t q_m);
  // Fact 5: whether the truncated C(q + 1, j), from window_q_ holding the
  // truncated C(q, j), is at most window_n_.
  bool UpStepFits(uint64_t q, uint64_t j);

  RatioSeries run_;
  Mpz outer_n_, outer_c_, outer_scratch_;
  uint64_t outer_shift_ = 0;
  TruncationErrors outer_errors_;
  Mpz window_n_, window_c_, window_q_, window_up_, window_bound_;
  Mpz candidate_, rest_, bound_;
};

}  // namespace vli

// Exact enumerative arithmetic at speed: the programs' path.
//
// Every value it produces equals the reference's (ReferenceArithmetic), bit
// for bit; only the way there differs, and the differential tests hold both
// to that. The work is split into units, each opening with the facts that
// make it exact:
//   coefficient_walk  coefficients carried by small ratio steps, batched into
//                     64-bit factors, divided exactly between whole steps;
//   rank_sum          binomial sums, by walks and binary splitting;
//   root_estimate     the unranking estimate from logarithms, with its error
//                     bound, margins and the exact path;
//   unrank_search     the exact search for one occurrence: its range, the
//                     climb's log test, exact comparisons deciding;
//   speculative_run   runs of occurrences found on truncated numbers, then
//                     verified exactly and committed, or dropped;
//   mixed_radix       the binomial sums as the digits of the encoded integer,
//                     joined and split along a product tree.
// Floating point and truncated numbers only steer or are certified by a
// derived error bound; where a bound's inputs fall outside the limits it was
// derived for, integer arithmetic decides.
#pragma once

#include <vector>

#include "arithmetic/enumerative_arithmetic.h"
#include "arithmetic/rank_sum.h"
#include "arithmetic/root_estimate.h"
#include "arithmetic/speculative_run.h"
#include "arithmetic/unrank_search.h"

namespace vli {

class FastArithmetic final : public EnumerativeArithmetic {
 public:
  using Counters = UnrankCounters;
  using Faults = UnrankFaults;

  struct Options {
    // The window of speculative runs and the floor of its remainder. Tests
    // shrink the window to reach runs on small inputs and lower the floor to
    // wear the window out; the values produced are the same for all.
    SpeculationOptions speculation;
    // None outside tests.
    Faults faults;
  };

  FastArithmetic() = default;
  explicit FastArithmetic(const Options& options) : options_(options) {}

  void Binomial(mpz_ptr result, uint64_t n, uint64_t k) override;
  std::unique_ptr<EnumerativeArithmetic> Fork() const override;
  void Merge(const EnumerativeArithmetic& fork) override;
  void RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices,
                       uint64_t first_occurrence) override;
  void CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes, mpz_ptr integer,
                     mpz_ptr product) override;
  void SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes,
                   std::span<Mpz> digits) override;
  void StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) override;
  bool NextOccurrence(SearchStep& step) override;
  uint64_t RemainingCount() const override { return state_.k + (pending_.size() - next_pending_); }
  uint64_t RemainingSum() const override { return mpz_get_ui(state_.n); }

  // What the unranking did since construction, for tests.
  const Counters& counters() const { return counters_; }

 private:
  Options options_;
  Counters counters_;
  RankSum rank_;
  UnrankState state_;
  RootEstimator estimator_;
  ExactSearch search_;
  SpeculativeRun speculative_;
  // Occurrences of a committed run, handed out one by one; the state already
  // stands after all of them.
  std::vector<SearchStep> pending_;
  size_t next_pending_ = 0;
};

}  // namespace vli

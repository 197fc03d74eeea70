#include "arithmetic/coefficient_walk.h"

#include "arithmetic/exact_division.h"

namespace vli {

namespace {

// Walks up to this many steps apply each 64-bit batch straight to the value.
constexpr uint64_t kChainSteps = 8;

// Applies each batch to the value at once: one multiplication and one exact
// division per batch (Fact 2 with the batches of Fact 3 as the groups).
struct ChainSink {
  mpz_ptr value;
  void operator()(uint64_t numerator, uint64_t denominator) const {
    if (numerator != 1) mpz_mul_ui(value, value, numerator);
    if (denominator != 1) DivideExactly(value, denominator);
  }
};

// Gathers the batches into two big products; the walk is then one group of
// Fact 2, applied with one mpz_mul and one mpz_divexact, which beats a chain
// of single-limb passes over a long value. Each product grows by at most one
// limb per batch, so room for one limb per step (a batch holds at least one)
// is made once, and the batches go in by single-limb passes over it.
class GatherSink {
 public:
  GatherSink(WalkScratch& scratch, uint64_t steps)
      : scratch_(scratch),
        numerators_(mpz_limbs_write(scratch.numerators, static_cast<mp_size_t>(steps + 1))),
        denominators_(mpz_limbs_write(scratch.denominators, static_cast<mp_size_t>(steps + 1))) {
    numerators_[0] = 1;
    denominators_[0] = 1;
  }
  void operator()(uint64_t numerator, uint64_t denominator) {
    Multiply(numerators_, numerator_size_, numerator);
    Multiply(denominators_, denominator_size_, denominator);
  }
  // Hands the products over as the scratch's values.
  void Finish() {
    mpz_limbs_finish(scratch_.numerators, numerator_size_);
    mpz_limbs_finish(scratch_.denominators, denominator_size_);
  }

 private:
  static void Multiply(mp_limb_t* limbs, mp_size_t& size, uint64_t factor) {
    const mp_limb_t carry = mpn_mul_1(limbs, limbs, size, factor);
    limbs[size] = carry;
    size += carry != 0 ? 1 : 0;
  }
  WalkScratch& scratch_;
  mp_limb_t* numerators_;
  mp_limb_t* denominators_;
  mp_size_t numerator_size_ = 1, denominator_size_ = 1;
};

// Fact 4 per batch.
struct TruncatedSink {
  mpz_ptr value;
  double& error;
  void operator()(uint64_t numerator, uint64_t denominator) const {
    if (numerator == 1 && denominator == 1) return;
    mpz_mul_ui(value, value, numerator);
    mpz_tdiv_q_ui(value, value, denominator);
    error = error * (static_cast<double>(numerator) / static_cast<double>(denominator)) + 1;
  }
};

// Every part but the last only leads to the next: its T_m stays out of the sum.
struct RunSink {
  RatioSeries& run;
  void operator()(uint64_t numerator, uint64_t denominator) const {
    run.Add(numerator, denominator, /*counted=*/false);
  }
};

template <class Sink>
void Batch(Coefficient from, Coefficient to, Sink& sink) {
  StepBatch batch;
  ForEachStep(from, to, [&](uint64_t numerator, uint64_t denominator) {
    batch.Step(numerator, denominator, sink);
  });
  sink(batch.numerator(), batch.denominator());
}

}  // namespace

bool WalkIsCheaper(uint64_t steps, uint64_t bottom) {
  return steps <= kChainSteps || 2 * steps < bottom;
}

void WalkExactly(mpz_ptr value, Coefficient from, Coefficient to, WalkScratch& scratch) {
  if (StepCount(from, to) <= kChainSteps) {
    ChainSink sink{value};
    Batch(from, to, sink);
    return;
  }
  GatherSink sink(scratch, StepCount(from, to));
  Batch(from, to, sink);
  sink.Finish();
  mpz_mul(value, value, scratch.numerators);
  mpz_divexact(value, value, scratch.denominators);
}

void WalkTruncated(mpz_ptr value, double& error, Coefficient from, Coefficient to) {
  TruncatedSink sink{value, error};
  Batch(from, to, sink);
}

void AddWalkToRun(RatioSeries& run, Coefficient from, Coefficient to) {
  RunSink sink{run};
  StepBatch batch;
  ForEachStep(from, to, [&](uint64_t numerator, uint64_t denominator) {
    batch.Step(numerator, denominator, sink);
  });
  run.Add(batch.numerator(), batch.denominator(), /*counted=*/true);
}

void CarriedCoefficient::Set(Coefficient at) {
  mpz_bin_uiui(value_, at.top, at.bottom);
  at_ = at;
  valid_ = true;
}

void CarriedCoefficient::MoveTo(Coefficient at, WalkScratch& scratch) {
  const bool adjacent = at_.bottom == at.bottom || at_.bottom == at.bottom + 1;
  if (!valid_ || !adjacent || !WalkIsCheaper(StepCount(at_, at), at.bottom)) {
    Set(at);
    return;
  }
  WalkExactly(value_, at_, at, scratch);
  at_ = at;
}

void CarriedCoefficient::Adopt(mpz_ptr value, Coefficient at) {
  mpz_swap(value_, value);
  at_ = at;
  valid_ = true;
}

}  // namespace vli

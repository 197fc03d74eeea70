// The decompressor's trace: a DecompressObserver that prints every value the
// decoding reports, in the order and form the trace is specified in.
#pragma once

#include <cstdint>

#include "console.h"
#include "vli/trace.h"

class DecompressTrace final : public vli::DecompressObserver {
 public:
  explicit DecompressTrace(Writer& out) : out_(out) {}

  void OnTable(const vli::Header& header) override;
  void OnEncodedData(std::uint64_t size) override;
  void OnImported(mpz_srcptr integer) override;
  void OnSymbol(std::uint8_t symbol, std::uint64_t locations_remaining, mpz_srcptr uncombiner,
                mpz_srcptr binomial_sum) override;
  void OnPlacement(const vli::Placement& placement) override;
  void OnSmallRemainder(std::uint64_t count) override;
  void OnPlaced(std::uint64_t position) override;
  // Kept for the refusal's line, which the run prints.
  void OnRefused(const vli::Refusal& refusal) override { refusal_ = refusal; }
  const vli::Refusal& refusal() const { return refusal_; }

 private:
  Writer& out_;
  vli::Refusal refusal_;
};

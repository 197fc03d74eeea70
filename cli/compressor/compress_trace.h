// The compressor's trace: a CompressObserver that prints every value the
// coding reports, in the order and form the trace is specified in.
#pragma once

#include <cstdint>

#include "console.h"
#include "vli/trace.h"

class CompressTrace : public vli::CompressObserver {
 public:
  explicit CompressTrace(Writer& out) : out_(out) {}

  void OnHighByte(std::uint64_t position, std::uint8_t byte) override;
  void OnFrequencies(const vli::FrequencyTable& sorted, std::uint64_t total_symbols) override;
  void OnSymbol(std::uint8_t symbol, std::uint64_t count) override;
  void OnTerm(std::uint64_t free_index, std::uint64_t occurrence) override;
  void OnSymbolCoded(mpz_srcptr binomial_sum, mpz_srcptr combiner) override;
  void OnEncoded(mpz_srcptr encoded) override;
  void OnStatistics(const vli::CompressionStatistics& statistics) override;
  // Printed with the writing of the file, after the run: kept until then.
  void OnLayout(std::uint64_t table_bytes, std::uint64_t encoded_bytes) override {
    table_bytes_ = table_bytes;
    encoded_bytes_ = encoded_bytes;
  }
  std::uint64_t table_bytes() const { return table_bytes_; }
  std::uint64_t encoded_bytes() const { return encoded_bytes_; }

 private:
  Writer& out_;
  std::uint64_t table_bytes_ = 0, encoded_bytes_ = 0;
};

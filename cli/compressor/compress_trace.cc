/*
 * Each callback formats the values it is handed and appends them at once to the Writer given to
 * the constructor. Nothing is buffered or reordered between callbacks, so the output has the order
 * in which the coder calls them.
 */
#include "compress_trace.h"

void CompressTrace::OnHighByte(std::uint64_t position, std::uint8_t byte) {
  out_.Text("index: ").Unsigned(position).Text(" value:").Byte(byte).EndLine();
}

// "Sorted Frequencies:" with one line per used symbol (idx is the position in
// the sorted table), then the totals.
void CompressTrace::OnFrequencies(const vli::FrequencyTable& sorted, std::uint64_t total_symbols) {
  out_.Text("Sorted Frequencies:").EndLine();
  out_.Text("idx : chr : int : count").EndLine();
  unsigned unique = 0;
  // All 256 entries are visited and zero counts skipped, so the end of the used entries need not
  // be known. The printed idx is the table position, while unique counts the lines printed.
  for (unsigned idx = 0; idx < 256; ++idx) {
    const std::uint64_t count = vli::CountOf(sorted[idx]);
    if (count == 0) continue;
    const std::uint8_t symbol = vli::SymbolOf(sorted[idx]);
    out_.Unsigned(idx).Text(" : '").Byte(symbol).Text("' : ").Unsigned(symbol);
    out_.Text(" : ").Unsigned(count).EndLine();
    ++unique;
  }
  out_.Text("==============================").EndLine();
  out_.Text("Total symbols: ").Unsigned(total_symbols).EndLine();
  out_.Text("Unique symbols: ").Unsigned(unique).EndLine();
  out_.Text("------------------------------").EndLine();
}

void CompressTrace::OnSymbol(std::uint8_t symbol, std::uint64_t count) {
  out_.Text("--- ").Byte(symbol).Char(':').Unsigned(count).Text(" (");
  out_.Unsigned(symbol).Text(") ---").EndLine();
}

// Free index 7 with occurrence 2 gives " + 7 choose 2". The longest line is 40 digits and 12 bytes
// of text, 52 in all, which fits the 64; longer wording needs a new sum. The newline is part of
// the text, so no EndLine follows.
void CompressTrace::OnTerm(std::uint64_t free_index, std::uint64_t occurrence) {
  TextBlock<64> line;  // two numbers of at most 20 digits, 12 bytes of text
  line.Text(" + ").Unsigned(free_index).Text(" choose ").Unsigned(occurrence).Text("\n");
  out_.Text(line.view());
}

void CompressTrace::OnSymbolCoded(mpz_srcptr binomial_sum, mpz_srcptr combiner) {
  out_.Text("Sum of Binomials: ").Big(binomial_sum).Text(" ").EndLine();
  out_.Text("Multiply combiner: ").Big(combiner).Text(" ").EndLine();
}

void CompressTrace::OnEncoded(mpz_srcptr encoded) {
  out_.Text("----------Final Data----------").EndLine();
  out_.Big(encoded).Text(" ").EndLine();
  out_.Text("------------------------------").EndLine();
}

// The values are printed as received: relative_size must already be a percentage, since only the
// sign is added here.
void CompressTrace::OnStatistics(const vli::CompressionStatistics& s) {
  out_.Text("Current byte length: ").Float(s.current_byte_length).EndLine();
  out_.Text("Current bit length: ").Unsigned(s.current_bit_length).EndLine();
  out_.Text("Max bit length: ").Unsigned(s.max_bit_length).EndLine();
  out_.Text("Static frequency Shannon limit: ").Float(s.shannon_limit).EndLine();
  out_.Text("Bits saved: ").Float(s.bits_saved).EndLine();
  out_.Text("Relative Size: ").Float(s.relative_size).Text("%").EndLine();
}

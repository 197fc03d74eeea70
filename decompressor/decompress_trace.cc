/*
 * Turns the events of one decoding into lines of text, all written through the shared out_. Each
 * method prints from its arguments alone, so the order of the calls is the order of the trace.
 * RunDecompressor calls OnTable itself, then hands the object to the decoding as its observer.
 */
#include "decompress_trace.h"

void DecompressTrace::OnTable(const vli::Header& header) {
  out_.Text("Frequency table size (bytes):").Unsigned(header.table_bytes).EndLine();
  out_.Text("Frequencies:").EndLine();
  out_.Text("int : char : count").EndLine();
  for (const vli::FrequencyEntry entry : header.table) {
    const std::uint64_t count = vli::CountOf(entry);
    // Entries with a count of zero are skipped, so the list holds just the byte values that occur,
    // in table order.
    if (count == 0) continue;
    const std::uint8_t symbol = vli::SymbolOf(entry);
    // The symbol appears as a number and as the byte itself: five of the letter a give "97 : a :
    // 5".
    out_.Unsigned(symbol).Text(" : ").Byte(symbol).Text(" : ").Unsigned(count).EndLine();
  }
}

void DecompressTrace::OnEncodedData(std::uint64_t size) {
  out_.Text("Encoding size (bytes): ").Unsigned(size).EndLine();
}

void DecompressTrace::OnImported(mpz_srcptr integer) {
  out_.Text("Imported Integer: ").Big(integer).EndLine();
}

void DecompressTrace::OnSymbol(std::uint8_t symbol, std::uint64_t locations_remaining,
                               mpz_srcptr uncombiner, mpz_srcptr binomial_sum) {
  out_.Text("------------------------------------").EndLine();
  out_.Text("Current symbol: ").Byte(symbol).Text(" (");
  // Signed here, unlike in the table: byte value 200 prints as -56.
  out_.Signed(static_cast<std::int8_t>(symbol)).Text(")").EndLine();
  out_.Text("Locations remaining: ").Unsigned(locations_remaining).EndLine();
  out_.Text("Uncombiner: ").Big(uncombiner).Text(" ").EndLine();
  out_.Text("Extracted Binomial Sum: ").Big(binomial_sum).Text(" ").EndLine();
}

void DecompressTrace::OnPlacement(const vli::Placement& p) {
  out_.Text("Estimated: ").Unsigned(p.estimated).Text(" choose ").Unsigned(p.count).EndLine();
  // This line is present only when the flag is set, while "Adjusted up" is printed even for zero.
  if (p.adjusted_down) out_.Text("Adjusted down").EndLine();
  out_.Text("---Adjustment loop---").EndLine();
  out_.Text("Adjusted up: ").Unsigned(p.adjusted_up).Text("x").EndLine();
  out_.Text("Location offset: ").Unsigned(p.location_offset).EndLine();
  out_.Text("Symbol placed at: ").Unsigned(p.position).EndLine();
}

void DecompressTrace::OnSmallRemainder(std::uint64_t count) {
  out_.Text("symbol_count <= remaining sum of binomials").Unsigned(count).EndLine();
}

void DecompressTrace::OnPlaced(std::uint64_t position) {
  out_.Text("Symbol placed at: ").Unsigned(position).EndLine();
}

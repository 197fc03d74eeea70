/*
 * Turns the decoder's reports into lines of text on the Writer, in the order the calls arrive.
 * Nothing is kept between these calls, so the sequence of lines is the decoder's own. Long
 * integers go through Big, which may move their conversion to the printer thread.
 */
#include "decompress_trace.h"

void DecompressTrace::OnTable(const vli::Header& header) {
  out_.Text("Frequency table size (bytes):").Unsigned(header.table_bytes).EndLine();
  out_.Text("Frequencies:").EndLine();
  out_.Text("int : char : count").EndLine();
  for (const vli::FrequencyEntry entry : header.table) {
    const std::uint64_t count = vli::CountOf(entry);
    if (count == 0) continue;
    const std::uint8_t symbol = vli::SymbolOf(entry);
    // The symbol appears as a number and as its raw byte: symbol 65 with count 3 gives "65 : A :
    // 3".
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
  // The cast shows the byte as a signed value, so 200 prints as -56.
  out_.Signed(static_cast<std::int8_t>(symbol)).Text(")").EndLine();
  out_.Text("Locations remaining: ").Unsigned(locations_remaining).EndLine();
  out_.Text("Uncombiner: ").Big(uncombiner).Text(" ").EndLine();
  out_.Text("Extracted Binomial Sum: ").Big(binomial_sum).Text(" ").EndLine();
}

void DecompressTrace::OnPlacement(const vli::Placement& p) {
  // TextBlock checks no bounds, so new text must still fit: today's worst case is 100 + 108 = 208
  // of 256 bytes.
  TextBlock<256> lines;  // five numbers of at most 20 digits, 108 bytes of text
  lines.Text("Estimated: ").Unsigned(p.estimated).Text(" choose ").Unsigned(p.count).Text("\n");
  if (p.adjusted_down) lines.Text("Adjusted down\n");
  lines.Text("---Adjustment loop---\n");
  lines.Text("Adjusted up: ").Unsigned(p.adjusted_up).Text("x\n");
  lines.Text("Location offset: ").Unsigned(p.location_offset).Text("\n");
  lines.Text("Symbol placed at: ").Unsigned(p.position).Text("\n");
  out_.Text(lines.view());
}

void DecompressTrace::OnSmallRemainder(std::uint64_t count) {
  out_.Text("symbol_count <= remaining sum of binomials").Unsigned(count).EndLine();
}

void DecompressTrace::OnPlaced(std::uint64_t position) {
  out_.Text("Symbol placed at: ").Unsigned(position).EndLine();
}

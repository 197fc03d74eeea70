/*
 * Codes a block through the Burrows-Wheeler transform, a move-to-front stream with zero runs, and
 * a cutting of that stream into separately coded pieces. PlanTransform makes the stream and the
 * cutting, and EncodeTransformed codes the pieces in parallel and writes header, entries and
 * payloads. DecodeTransformed goes the other way: it checks all sizes, decodes the pieces into one
 * stream, then undoes the runs and the transform. A piece drops one unused symbol so that the rest
 * fit in bytes, and CodePiece and DecodePiece must apply the same mapping.
 */
#include "forms/transformed_block.h"

#include <algorithm>

#include "arithmetic/arithmetic_pool.h"
#include "arithmetic/fast_arithmetic.h"
#include "block/little_endian.h"
#include "forms/block_coding.h"
#include "tasks/task_group.h"
#include "transform/bwt.h"

namespace vli {

namespace {

constexpr std::uint64_t kEntryBytes = kPieceHeaderBytes;

// One piece's entry as read from the payload. All entries are read before any piece is decoded, so
// every piece's place is known and the tasks need not wait for one another.
struct PieceEntry {
  BlockForm form = BlockForm::kStored;
  std::uint32_t dropped = 0;
  std::uint32_t symbols = 0;
  std::uint32_t payload_size = 0;
};

// A task's result. The dropped symbol travels with the block because the block's bytes alone do
// not tell which symbol was left out.
struct CodedPiece {
  std::uint32_t dropped = 0;
  EncodedBlock block;
};

CodedPiece CodePiece(std::span<const Symbol> symbols, EnumerativeArithmetic& arithmetic) {
  const SymbolCounts counts = CountSymbols(symbols);
  // The partition allows no piece that uses every symbol (piece_cost.h).
  unsigned dropped = kSymbolCount - 1;
  while (counts[dropped] != 0) --dropped;
  Bytes bytes(symbols.size());
  // Symbols above the dropped one move down to close the gap. A piece using 0, 3 and 256 drops
  // 255, so 256 becomes byte 255 while 0 and 3 stay. If 256 is unused, it is the one dropped and
  // nothing moves.
  std::transform(symbols.begin(), symbols.end(), bytes.begin(), [dropped](Symbol s) {
    return static_cast<std::uint8_t>(s < dropped ? s : s - 1);
  });
  return {dropped, EncodeBlock(bytes, arithmetic)};
}

std::string PieceFault(std::size_t index, std::size_t count, const std::string& why) {
  return "piece " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + why;
}

// The piece's symbols into `out` (Fact 3: d must be the highest unused).
std::optional<std::string> DecodePiece(const PieceEntry& entry,
                                       std::span<const std::uint8_t> payload,
                                       EnumerativeArithmetic& arithmetic, std::span<Symbol> out) {
  Bytes bytes;
  // The error is passed on bare; DecodeTransformed adds the piece's number.
  if (auto error = DecodeBlock(entry.form, payload, entry.symbols, arithmetic, bytes)) {
    return error;
  }
  SymbolCounts counts{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The sum is made wider than a byte, since byte 255 may stand for symbol 256.
    const Symbol s = bytes[i] < entry.dropped ? bytes[i] : static_cast<Symbol>(bytes[i] + 1);
    out[i] = s;
    ++counts[s];
  }
  // The mapping above cannot produce the dropped symbol, so only higher ones need a look. Dropping
  // 3 while 200 is unused too would be a second encoding of the same piece.
  for (unsigned s = entry.dropped + 1; s < kSymbolCount; ++s) {
    if (counts[s] == 0) {
      return "dropped symbol " + std::to_string(entry.dropped) +
             " is not the highest one unused (" + std::to_string(s) + " is unused too)";
    }
  }
  return std::nullopt;
}

}  // namespace

TransformPlan PlanTransform(std::span<const std::uint8_t> raw, const TransformOptions& options) {
  // The segment length must be the one DecodeTransformed uses, because the number of rows is not
  // stored but worked out from it.
  return PlanTransform(ForwardBwt(raw, kWalkSegmentBytes), options);
}

// Each step feeds the next: the transform's last column gives the symbols, and the symbols give
// the partition. The primary index and rows are copied, so encoding needs the plan alone.
TransformPlan PlanTransform(const Bwt& bwt, const TransformOptions& options) {
  TransformPlan plan;
  plan.primary = bwt.primary;
  plan.rows = bwt.rows;
  plan.symbols = MoveToFrontRuns(bwt.last);
  const Log2Factorials log2_factorials;
  plan.partition = OptimalPartition(plan.symbols, options.partition, log2_factorials);
  return plan;
}

Bytes EncodeTransformed(const TransformPlan& plan, const TransformOptions& options) {
  const std::vector<std::uint32_t>& ends = plan.partition.ends;
  // Sized before the tasks start, so each can fill its own slot without a lock and without the
  // vector moving.
  std::vector<CodedPiece> pieces(ends.size());
  FastArithmetic arithmetic;
  ArithmeticPool pool(arithmetic);
  RunTasks(ResolveThreads(options.threads), ends.size(), [&](std::size_t i) {
    // Ends are exclusive and a piece starts where the one before it ended: ends 5 and 12 give
    // symbols 0 to 4 and 5 to 11.
    const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
    const ArithmeticPool::Lease lease = pool.Borrow();
    pieces[i] = CodePiece(std::span(plan.symbols).subspan(start, ends[i] - start), *lease);
    return true;
  });

  Bytes payload;
  AppendLe(payload, plan.primary, 4);
  for (std::uint32_t row : plan.rows) AppendLe(payload, row, 4);
  AppendLe(payload, static_cast<std::uint32_t>(pieces.size()), 4);
  // All entries come before the first payload, which lets the reader check every size before it
  // decodes anything. Symbol count and payload size get two bytes each, so neither may exceed
  // 65535.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    payload.push_back(static_cast<std::uint8_t>(pieces[i].block.type));
    AppendLe(payload, pieces[i].dropped, 2);
    AppendLe(payload, ends[i] - (i == 0 ? 0 : ends[i - 1]), 2);
    AppendLe(payload, static_cast<std::uint32_t>(pieces[i].block.payload.size()), 2);
  }
  // The payloads are joined without separators; the sizes in the entries are what tells them
  // apart.
  for (const CodedPiece& piece : pieces) {
    payload.insert(payload.end(), piece.block.payload.begin(), piece.block.payload.end());
  }
  return payload;
}

// Checks run from the header inward, each making the next read possible. Only the closing
// InverseBwt is handed out, so an earlier error leaves the caller's bytes as they were, whereas
// DecodeOrder0Tree clears them first.
std::optional<std::string> DecodeTransformed(std::span<const std::uint8_t> payload,
                                             std::uint32_t raw_size, unsigned threads, Bytes& out) {
  if (raw_size == 0 || raw_size > kMaxTransformedBlockBytes) {
    return "declares " + std::to_string(raw_size) + " bytes; a transformed block holds 1 to " +
           std::to_string(kMaxTransformedBlockBytes);
  }
  const std::uint64_t header_bytes = TransformedHeaderBytes(raw_size);
  if (payload.size() < header_bytes) return "its header is cut short";
  const auto primary = static_cast<std::uint32_t>(ReadLe(payload.data(), 4));
  if (primary == 0 || primary > raw_size) {
    return "primary index " + std::to_string(primary) + " is outside 1 to " +
           std::to_string(raw_size);
  }
  // The row count follows from raw_size: 600000 bytes make three segments and so two rows, at
  // offsets 4 and 8, with the piece count at 12 and the entries from 16.
  std::vector<std::uint32_t> rows(SegmentRows(raw_size, kWalkSegmentBytes));
  for (std::size_t j = 0; j < rows.size(); ++j)
    rows[j] = static_cast<std::uint32_t>(ReadLe(payload.data() + 4 + 4 * j, 4));
  const std::uint64_t count = ReadLe(payload.data() + header_bytes - 4, 4);
  if (count == 0) return "it has no piece";
  // The count comes from four bytes, so the product cannot overflow 64 bits, and the header check
  // above keeps the subtraction from wrapping. Passing it also limits the vectors below by the
  // payload's real length.
  if (count * kEntryBytes > payload.size() - header_bytes) {
    return "its " + std::to_string(count) + " piece entries do not fit its payload";
  }

  // Fact 2: every size checked before the stream is allocated.
  std::vector<PieceEntry> entries(count);
  // Running sums with one extra entry, so piece i covers start[i] up to start[i + 1]: pieces of 3
  // and 5 symbols give 0, 3, 8.
  std::vector<std::uint64_t> symbol_start(count + 1, 0), payload_start(count + 1, 0);
  const std::uint64_t data_start = header_bytes + count * kEntryBytes;
  payload_start[0] = data_start;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = payload.data() + header_bytes + i * kEntryBytes;
    PieceEntry& entry = entries[i];
    // Tested before the cast, so the enum holds only the four piece forms and a transformed block
    // cannot be nested in a piece.
    if (p[0] < 1 || p[0] > 4) {
      return PieceFault(i, count, "form " + std::to_string(p[0]) + " is none of 1 to 4");
    }
    entry.form = static_cast<BlockForm>(p[0]);
    entry.dropped = static_cast<std::uint32_t>(ReadLe(p + 1, 2));
    entry.symbols = static_cast<std::uint32_t>(ReadLe(p + 3, 2));
    entry.payload_size = static_cast<std::uint32_t>(ReadLe(p + 5, 2));
    if (entry.dropped >= kSymbolCount) {
      return PieceFault(i, count,
                        "dropped symbol " + std::to_string(entry.dropped) + " is outside 0 to 256");
    }
    if (entry.symbols == 0 || entry.symbols > kMaxPieceSymbols) {
      return PieceFault(i, count,
                        "holds " + std::to_string(entry.symbols) + " symbols; a piece holds 1 to " +
                            std::to_string(kMaxPieceSymbols));
    }
    if (auto error = CheckBlockSizes(entry.form, entry.symbols, entry.payload_size)) {
      return PieceFault(i, count, *error);
    }
    symbol_start[i + 1] = symbol_start[i] + entry.symbols;
    payload_start[i + 1] = payload_start[i] + entry.payload_size;
    // Tested at each step, so the stream allocated later holds at most raw_size symbols. Fewer are
    // accepted here; UndoMoveToFrontRuns is given raw_size to judge the expanded length.
    if (symbol_start[i + 1] > raw_size) {
      return "its pieces hold more symbols than its " + std::to_string(raw_size) +
             " bytes can give";
    }
  }
  // Equality refuses leftover bytes and keeps every piece's subspan inside the payload.
  if (payload_start[count] != payload.size()) {
    return "its pieces' payloads add up to " + std::to_string(payload_start[count] - data_start) +
           " bytes, not the " + std::to_string(payload.size() - data_start) + " that follow";
  }

  std::vector<Symbol> symbols(symbol_start[count]);
  std::vector<std::optional<std::string>> faults(count);
  FastArithmetic arithmetic;
  ArithmeticPool pool(arithmetic);
  // The tasks write to disjoint slices of symbols and to separate fault slots, while each borrows
  // its own arithmetic. Returning false on a fault keeps further pieces from being handed out.
  RunTasks(ResolveThreads(threads), count, [&](std::size_t i) {
    const ArithmeticPool::Lease lease = pool.Borrow();
    faults[i] = DecodePiece(
        entries[i], payload.subspan(payload_start[i], payload_start[i + 1] - payload_start[i]),
        *lease, std::span(symbols).subspan(symbol_start[i], entries[i].symbols));
    return !faults[i];
  });
  // Fact 4: the first faulty piece in order has run.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (faults[i]) return PieceFault(i, count, *faults[i]);
  }

  Bytes last;
  // Runs only after every piece has passed, since a faulty piece would leave part of the stream
  // unfilled.
  if (auto error = UndoMoveToFrontRuns(symbols, raw_size, last)) return error;
  symbols = {};
  // One thread: the segments side by side already overlap their memory
  // reads, and on two threads they took longer (bench/transform_sizing).
  return InverseBwt(last, primary, rows, kWalkSegmentBytes, 1, out);
}

}  // namespace vli

namespace vli {

// 4 MiB on 4 threads gives 28 + 4 = 32 MiB. As in Order0TreeMemory, the thread count is used as
// given, so 0 adds nothing; the three functions below do the same.
std::uint64_t TransformedPackingMemory(std::uint64_t raw, unsigned threads) {
  return 7 * raw + std::uint64_t{threads} * (1u << 20);
}

std::uint64_t X86TransformedPackingMemory(std::uint64_t raw, unsigned threads) {
  return 10 * raw + std::uint64_t{threads} * (1u << 20);
}

// Two bytes more per raw byte than packing: the same 4 MiB on 4 threads needs 36 + 4 = 40 MiB.
std::uint64_t TransformedUnpackingMemory(std::uint64_t raw, unsigned threads) {
  return 9 * raw + std::uint64_t{threads} * (1u << 20);
}

std::uint64_t X86TransformedUnpackingMemory(std::uint64_t raw, unsigned threads) {
  return 10 * raw + std::uint64_t{threads} * (1u << 20);
}

}  // namespace vli

// The .vlz frame: a stream header, blocks coded in parallel batches, an end
// mark; the decoder as a state machine fed in pieces of any size.
//
// Layout (all integers little-endian; doc/format.md has the whole of it):
//   header  89 56 4C 5A, version 01, flags (bit 0: checksums)
//   block   type (1..6), raw size u32, payload size u32, payload,
//           [XXH64 of the raw bytes, u64]
//   end     type 00, total raw size u64, [XXH64 of the content, u64]
//
// Facts
//
//  1. The bytes written do not depend on the thread count. Proof: a block's
//     type and payload depend on its raw bytes alone (EncodeBlock reads
//     nothing else, nor do PlanTransform and EncodeTransformed, whose bytes
//     are the same at every thread count: transformed_block.h, Lemma 4),
//     the blocks are cut at multiples of the block size and the stretches
//     at multiples of the stretch size whatever the batches are (a batch
//     holds whole stretches, or whole blocks with Method::kOrder0, and only
//     the last batch may end in a shorter one), and the slots of a batch
//     are written out in index order (task_group.h, Fact 3).
//  2. Memory is bounded by the thread count, not by the data's size or by
//     how much it expands. Proof: the encoder holds at most one batch of
//     raw bytes (kBlocksPerThread blocks per thread, enough to keep every
//     thread busy while the blocks' coding times differ) and its coded
//     form. The decoder holds at most one item being read (a header, or one
//     payload of at most kMaxBlockBytes plus its checksum, its size checked
//     first), one batch of payloads, and the content of one batch: it
//     decodes a batch only when it has handed out all the content before
//     (Decode takes no input while content is pending), and the batch is
//     dropped once decoded. A transformed block (raw size at most
//     kMaxTransformBlockBytes, payload smaller, both checked from its
//     header) ends its batch, so at most one is held or decoded at a time,
//     with the working memory of DecodeTransformed (transformed_block.h,
//     Lemma 2). With stretches, the encoder holds one stretch per thread
//     and plans one transform per thread at a time; where the x86 filter is
//     tried (Fact 6), also the filtered copy of its stretch and the plan
//     made first.
//  3. A decoder's error names the first faulty block in stream order,
//     whatever the threads did and however the input was cut: every task
//     records its own outcome and never stops the others, the outcomes are
//     read in index order, and a fault found while reading the stream
//     (a header, a size, trailing bytes) is reported only after the blocks
//     read before it have been decoded, since their faults come first.
//  4. The content handed out before an error is that of every block before
//     the first fault, whatever the threads and the pieces: by Fact 3 the
//     fault is the same, and the blocks before it are all decoded and
//     checked (each against its own checksum) before the error is reported.
//     A stream's content checksum is only known at its end mark, so the
//     content of a stream whose end mark is damaged or missing has been
//     handed out block by block, each block checked.
//  5. (The choice.) A stretch is the largest multiple of the block size not
//     above the transform block size; the input is cut into stretches from
//     its start, and each is written as its order-0 blocks (cut at
//     multiples of the block size from the stretch's start, hence from the
//     stream's) or as one transformed block. With Method::kAuto the
//     transformed block is written when its size bound (header, PayloadBound
//     and checksum) is below the order-0 blocks' sizes from their counts
//     (piece_cost.h, Lemma 3 with the form's 7-byte entry replaced by the
//     block's 9 header bytes and checksum: the same forms, each at most
//     that size) and its payload bound is below its raw size (the format's
//     limit); with Method::kTransform on the second condition alone. Both
//     are known before anything is coded. With Method::kAuto a stretch
//     that shows neither context nor repeats (context_probe.h) keeps its
//     order-0 blocks without the transform being planned: on memoryless
//     data planning would double the packing time to gain a few bytes in
//     millions, if anything. Ties go to order-0, so a stream
//     whose stretches all choose order-0 is byte for byte the stream written
//     with Method::kOrder0, as vli wrote before type 5 (the block grid is
//     the same).
//  6. (The x86 filter.) With X86Filter::kAuto a stretch is planned a second
//     time, filtered (x86_filter.h), when the filter converts at least one
//     branch per kX86GateBytes bytes of it, and the filtered block (type 6)
//     is the transformed candidate of Fact 5 when its payload bound is
//     strictly below the unfiltered one's. Both are exact bounds known
//     before coding; ties and stretches below the gate keep type 5, so a
//     stream in which no stretch chooses the filter is byte for byte the
//     one written with X86Filter::kOff, as vli wrote before type 6. The
//     gate and the filter read the stretch alone (Fact 1 holds). With
//     X86Filter::kOn the filtered plan is the only candidate. A reader
//     restores type 6 as type 5 and undoes the filter over the block's
//     bytes (its positions count from the block's start), then checks the
//     block's checksum, which is over the unfiltered bytes.
#include "vli/frame.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "block/block_coding.h"
#include "block/little_endian.h"
#include "tasks/task_group.h"
#include "transform/context_probe.h"
#include "transform/piece_cost.h"
#include "transform/transformed_block.h"
#include "transform/x86_filter.h"

namespace vli {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {0x89, 'V', 'L', 'Z'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kFlagChecksums = 0x01;
constexpr std::size_t kStreamHeaderBytes = 6;
constexpr std::size_t kBlockSizesBytes = 8;  // after the type byte
constexpr std::size_t kChecksumBytes = 8;
constexpr std::uint8_t kLastKnownType = static_cast<std::uint8_t>(BlockType::kX86Transformed);
// The least transformed payload: primary index, piece count, one entry and
// one byte of its payload (transformed_block.h).
constexpr std::uint64_t kMinTransformedPayload = kTransformedHeaderBytes + kPieceHeaderBytes + 1;

// Fact 6's gate: the filtered plan is made only for a stretch in which the
// filter converts at least one branch per this many bytes. Measured on the
// 4 MiB corpora of bench/transform_corpora.py: the executables convert one
// per 59 bytes (71527), the text, the C headers and the syslog lines none;
// memoryless bytes about one per 16384 (an E8/E9 with 00/FF four bytes on:
// 2/256 * 2/256). One per 1024 leaves a factor of 16 on either side, and
// checking it costs one read-only pass over the stretch (x86_filter.h,
// Lemma 4).
constexpr std::size_t kX86GateBytes = 1024;

bool IsTransformed(BlockType type) {
  return type == BlockType::kTransformed || type == BlockType::kX86Transformed;
}

struct HashStateDeleter {
  void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};
using HashState = std::unique_ptr<XXH64_state_t, HashStateDeleter>;

HashState NewHash() {
  HashState state(XXH64_createState());
  if (!state) throw std::bad_alloc();
  XXH64_reset(state.get(), 0);
  return state;
}

Error FrameError(ErrorCode code, std::string message) { return {code, std::move(message)}; }

std::string BlockPlace(std::uint64_t number, std::uint64_t offset) {
  return "block " + std::to_string(number) + " (at byte " + std::to_string(offset) + "): ";
}

}  // namespace

std::optional<Error> FrameOptionsError(const FrameOptions& options) {
  if (options.block_size == 0 || options.block_size > kMaxBlockBytes) {
    return FrameError(ErrorCode::kFrameOptions, "block size " + std::to_string(options.block_size) +
                                                    " is out of range (1 to " +
                                                    std::to_string(kMaxBlockBytes) + ")");
  }
  if (options.method != Method::kAuto && options.method != Method::kOrder0 &&
      options.method != Method::kTransform) {
    return FrameError(ErrorCode::kFrameOptions,
                      "method " + std::to_string(static_cast<unsigned>(options.method)) +
                          " is none of auto, order-0 and transform");
  }
  if (options.x86 != X86Filter::kAuto && options.x86 != X86Filter::kOff &&
      options.x86 != X86Filter::kOn) {
    return FrameError(ErrorCode::kFrameOptions,
                      "x86 filter setting " + std::to_string(static_cast<unsigned>(options.x86)) +
                          " is none of auto, off and on");
  }
  if (options.transform_block_size < options.block_size ||
      options.transform_block_size > kMaxTransformBlockBytes) {
    return FrameError(ErrorCode::kFrameOptions, "transform block size " +
                                                    std::to_string(options.transform_block_size) +
                                                    " is out of range (the block size, " +
                                                    std::to_string(options.block_size) + ", to " +
                                                    std::to_string(kMaxTransformBlockBytes) + ")");
  }
  return std::nullopt;
}

// --- Encoder ------------------------------------------------------------------

struct FrameEncoder::State {
  unsigned threads = 1;
  std::size_t block_size = kMaxBlockBytes;
  bool checksum = true;
  Method method = Method::kAuto;
  X86Filter x86 = X86Filter::kAuto;
  std::size_t stretch_bytes = 0;  // Fact 5; 0 with Method::kOrder0
  std::size_t batch_bytes = 0;
  bool header_written = false;
  bool finished = false;
  std::uint64_t total = 0;
  Bytes pending;
  HashState content = NewHash();

  void WriteHeader(Bytes& out) {
    if (header_written) return;
    out.insert(out.end(), kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.push_back(checksum ? kFlagChecksums : 0);
    header_written = true;
  }

  std::uint64_t BlockOverhead() const {
    return 1 + kBlockSizesBytes + (checksum ? kChecksumBytes : 0);
  }

  void AppendBlock(Bytes& out, BlockType type, std::span<const std::uint8_t> raw,
                   std::span<const std::uint8_t> payload) const {
    out.push_back(static_cast<std::uint8_t>(type));
    AppendLe(out, raw.size(), 4);
    AppendLe(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (checksum) AppendLe(out, XXH64(raw.data(), raw.size(), 0), 8);
  }

  // The size of `stretch` as order-0 blocks, each at most what its form
  // gives (Fact 5).
  std::uint64_t Order0Bytes(std::span<const std::uint8_t> stretch,
                            const Log2Factorials& log2_factorials) const {
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at < stretch.size(); at += block_size) {
      SymbolCounts counts{};
      for (std::uint8_t byte : stretch.subspan(at, std::min(block_size, stretch.size() - at))) {
        ++counts[byte];
      }
      bytes += BlockOverhead() + PieceCost(counts, log2_factorials) - kPieceHeaderBytes;
    }
    return bytes;
  }

  struct TransformedBlock {
    BlockType type = BlockType::kTransformed;
    Bytes payload;
  };

  // The transformed block of `stretch` if it is the one written (Facts 5
  // and 6), else nothing.
  std::optional<TransformedBlock> Transformed(std::span<const std::uint8_t> stretch,
                                              unsigned piece_threads,
                                              const Log2Factorials& log2_factorials) const {
    if (stretch.size() <= kMinTransformedPayload) return std::nullopt;
    if (method == Method::kAuto && !MayHaveContext(stretch)) return std::nullopt;  // Fact 5
    TransformOptions options;
    options.threads = piece_threads;
    std::optional<TransformPlan> plan;
    BlockType type = BlockType::kTransformed;
    if (x86 != X86Filter::kOn) plan = PlanTransform(stretch, options);
    if (x86 != X86Filter::kOff) {
      if (x86 == X86Filter::kOn || X86Conversions(stretch) * kX86GateBytes >= stretch.size()) {
        Bytes filtered(stretch.begin(), stretch.end());
        X86Encode(filtered);
        TransformPlan candidate = PlanTransform(filtered, options);
        if (!plan || candidate.PayloadBound() < plan->PayloadBound()) {
          plan = std::move(candidate);
          type = BlockType::kX86Transformed;
        }
      }
    }
    const std::uint64_t bound = plan->PayloadBound();
    if (bound >= stretch.size()) return std::nullopt;
    if (method == Method::kAuto &&
        BlockOverhead() + bound >= Order0Bytes(stretch, log2_factorials)) {
      return std::nullopt;
    }
    return TransformedBlock{type, EncodeTransformed(*plan, options)};
  }

  // Codes the held bytes as blocks (Fact 1) and empties the holding.
  void CodeBatch(Bytes& out) {
    const auto slice = [&](std::size_t at, std::size_t size) {
      return std::span<const std::uint8_t>(pending).subspan(at,
                                                            std::min(size, pending.size() - at));
    };
    // Stretches first (Fact 5): each held as one transformed block or as
    // its order-0 blocks.
    const std::size_t stretch = method == Method::kOrder0 ? pending.size() : stretch_bytes;
    const std::size_t stretches = pending.empty() ? 0 : (pending.size() + stretch - 1) / stretch;
    std::vector<std::optional<TransformedBlock>> transformed(stretches);
    if (method != Method::kOrder0 && stretches > 0) {
      const Log2Factorials log2_factorials;
      const unsigned piece_threads = stretches == 1 ? threads : 1;
      RunTasks(threads, stretches, [&](std::size_t i) {
        transformed[i] = Transformed(slice(i * stretch, stretch), piece_threads, log2_factorials);
        return true;
      });
    }
    // Then the order-0 blocks of the other stretches, cut at multiples of
    // the block size from the batch's start (a stretch is a multiple of it).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < stretches; ++i) {
      if (transformed[i]) continue;
      const std::size_t end = std::min(pending.size(), (i + 1) * stretch);
      for (std::size_t at = i * stretch; at < end; at += block_size) starts.push_back(at);
    }
    std::vector<EncodedBlock> slots(starts.size());
    RunTasks(threads, starts.size(), [&](std::size_t j) {
      slots[j] = EncodeBlock(slice(starts[j], block_size));
      return true;
    });
    std::size_t next = 0;
    for (std::size_t i = 0; i < stretches; ++i) {
      if (transformed[i]) {
        AppendBlock(out, transformed[i]->type, slice(i * stretch, stretch),
                    transformed[i]->payload);
        transformed[i].reset();
        continue;
      }
      const std::size_t end = std::min(pending.size(), (i + 1) * stretch);
      for (; next < starts.size() && starts[next] < end; ++next) {
        AppendBlock(out, slots[next].type, slice(starts[next], block_size), slots[next].payload);
      }
    }
    if (checksum) XXH64_update(content.get(), pending.data(), pending.size());
    total += pending.size();
    pending.clear();
  }
};

FrameEncoder::FrameEncoder(const FrameOptions& options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.threads = ResolveThreads(options.threads);
  s.block_size = std::clamp<std::size_t>(options.block_size, 1, kMaxBlockBytes);
  s.checksum = options.checksum;
  s.method = options.method;
  s.x86 = options.x86;
  if (s.method == Method::kOrder0) {
    s.batch_bytes = s.block_size * kBlocksPerThread * s.threads;
  } else {
    const std::size_t transform = std::clamp<std::size_t>(options.transform_block_size,
                                                          s.block_size, kMaxTransformBlockBytes);
    s.stretch_bytes = transform / s.block_size * s.block_size;
    s.batch_bytes = s.stretch_bytes * s.threads;
  }
}

FrameEncoder::~FrameEncoder() = default;

void FrameEncoder::Write(std::span<const std::uint8_t> input, Bytes& out) {
  State& s = *state_;
  s.WriteHeader(out);
  while (!input.empty()) {
    const std::size_t take = std::min(input.size(), s.batch_bytes - s.pending.size());
    s.pending.insert(s.pending.end(), input.begin(), input.begin() + take);
    input = input.subspan(take);
    if (s.pending.size() == s.batch_bytes) s.CodeBatch(out);
  }
}

void FrameEncoder::Finish(Bytes& out) {
  State& s = *state_;
  if (s.finished) return;
  s.WriteHeader(out);
  s.CodeBatch(out);
  out.push_back(static_cast<std::uint8_t>(BlockType::kEnd));
  AppendLe(out, s.total, 8);
  if (s.checksum) AppendLe(out, XXH64_digest(s.content.get()), 8);
  s.finished = true;
}

// --- Decoder ------------------------------------------------------------------

struct FrameDecoder::State {
  enum class Phase { kStreamHeader, kBlockType, kBlockSizes, kPayload, kEndMark, kFailed };

  unsigned threads = 1;
  bool structure_only = false;
  std::function<void(const BlockInfo&)> on_block;
  FrameSummary summary;

  Phase phase = Phase::kStreamHeader;
  Bytes item;  // the bytes of the item being read
  std::size_t need = kStreamHeaderBytes;
  std::uint64_t item_offset = 0;  // where the item (or block) began

  // The stream being read.
  bool checksums = true;
  std::uint64_t block_number = 0;
  std::uint64_t stream_raw = 0;  // content decoded (or declared) so far
  HashState content = NewHash();
  BlockInfo block;  // the block being read

  struct Parsed {
    BlockInfo info;
    Bytes payload;
    std::uint64_t checksum = 0;
  };
  std::vector<Parsed> batch;
  std::size_t batch_blocks = kBlocksPerThread;

  // Content decoded and not yet handed out: pending[pending_at ...].
  Bytes pending;
  std::size_t pending_at = 0;
  // The first fault, reported once the content before it is handed out
  // (Fact 4); `reported` once it has been.
  std::optional<Error> fault;
  bool reported = false;
  bool finished = false;  // Finish has judged the end of the input

  void Expect(Phase next, std::size_t bytes) {
    phase = next;
    need = bytes;
    item.clear();
    item_offset = summary.compressed_bytes;
  }

  // A fault found while reading the stream: the blocks read before it come
  // first (Fact 3), so they are decoded, and the first fault among them, if
  // any, is the one reported.
  void Fault(Error error) {
    if (!fault) DecodeBatch();
    if (!fault) fault = std::move(error);
    phase = Phase::kFailed;
    batch.clear();
  }

  // Decodes the parsed blocks in parallel and makes the content of those
  // before the first faulty one pending, in order (Facts 3 and 4).
  void DecodeBatch() {
    if (batch.empty()) return;
    if (structure_only) {
      batch.clear();
      return;
    }
    struct Outcome {
      Bytes raw;
      std::optional<Error> error;
    };
    std::vector<Outcome> outcomes(batch.size());
    const auto decode = [&](std::size_t i, unsigned piece_threads) {
      const Parsed& p = batch[i];
      Outcome& o = outcomes[i];
      std::optional<std::string> why =
          IsTransformed(p.info.type)
              ? DecodeTransformed(p.payload, p.info.raw_size, piece_threads, o.raw)
              : DecodeBlock(p.info.type, p.payload, p.info.raw_size, o.raw);
      // Fact 6: the checksum is over the unfiltered bytes.
      if (!why && p.info.type == BlockType::kX86Transformed) X86Decode(o.raw);
      if (why) {
        o.error =
            FrameError(ErrorCode::kFrameDamaged, BlockPlace(p.info.number, p.info.offset) + *why);
      } else if (checksums && XXH64(o.raw.data(), o.raw.size(), 0) != p.checksum) {
        o.error =
            FrameError(ErrorCode::kChecksumMismatch, BlockPlace(p.info.number, p.info.offset) +
                                                         "checksum mismatch: the block is damaged");
      }
    };
    // A transformed block is only ever the last of its batch: the order-0
    // blocks before it side by side, then it alone with its pieces on every
    // thread, unless one before it has failed (Fact 3).
    const bool last_transformed = IsTransformed(batch.back().info.type);
    const std::size_t order0 = batch.size() - (last_transformed ? 1 : 0);
    RunTasks(threads, order0, [&](std::size_t i) {
      decode(i, 1);
      return true;  // Fact 3: every block is tried, the first fault is read below
    });
    if (last_transformed &&
        std::none_of(outcomes.begin(), outcomes.begin() + static_cast<std::ptrdiff_t>(order0),
                     [](const Outcome& o) { return o.error.has_value(); })) {
      decode(order0, threads);
    }
    batch.clear();
    if (pending_at == pending.size()) {
      pending.clear();
      pending_at = 0;
    }
    for (Outcome& o : outcomes) {
      if (o.error) {
        fault = std::move(o.error);
        phase = Phase::kFailed;
        return;
      }
      if (checksums) XXH64_update(content.get(), o.raw.data(), o.raw.size());
      if (pending.empty()) {
        pending = std::move(o.raw);
      } else {
        pending.insert(pending.end(), o.raw.begin(), o.raw.end());
      }
    }
  }

  // Appends pending content to `out`, at most `room` bytes (less what it
  // appends).
  void HandOut(Bytes& out, std::size_t& room) {
    const std::size_t n = std::min(room, pending.size() - pending_at);
    out.insert(out.end(), pending.begin() + static_cast<std::ptrdiff_t>(pending_at),
               pending.begin() + static_cast<std::ptrdiff_t>(pending_at + n));
    pending_at += n;
    room -= n;
    if (pending_at == pending.size()) {
      pending.clear();
      pending_at = 0;
    }
  }

  // After the content before it: the fault once, then that the decoder is
  // spent.
  std::optional<Error> Report() {
    if (reported) {
      return FrameError(ErrorCode::kFrameDamaged, "the decoder has stopped at an earlier error");
    }
    reported = true;
    return fault;
  }

  // Why a block of this type cannot declare these sizes, if it cannot.
  static std::optional<std::string> CheckSizes(BlockType type, std::uint64_t raw,
                                               std::uint64_t payload) {
    if (!IsTransformed(type)) return CheckBlockSizes(type, raw, payload);
    if (raw == 0 || raw > kMaxTransformBlockBytes) {
      return "declares " + std::to_string(raw) + " bytes; a transformed block holds 1 to " +
             std::to_string(kMaxTransformBlockBytes);
    }
    if (payload < kMinTransformedPayload || payload >= raw) {
      return "a transformed block of " + std::to_string(raw) + " bytes declares a payload of " +
             std::to_string(payload) + " bytes; it must be " +
             std::to_string(kMinTransformedPayload) + " to its raw size - 1";
    }
    return std::nullopt;
  }

  Error NotFrameOrGarbage() const {
    if (summary.streams == 0) return FrameError(ErrorCode::kNotFrame, "not in the .vlz format");
    return FrameError(ErrorCode::kTrailingGarbage,
                      "trailing garbage after the end of the .vlz stream, at byte " +
                          std::to_string(item_offset));
  }

  // The current item is complete: act on it.
  void Complete() {
    switch (phase) {
      case Phase::kStreamHeader: {
        if (!std::equal(kMagic.begin(), kMagic.end(), item.begin())) {
          return Fault(NotFrameOrGarbage());
        }
        if (item[4] != kVersion) {
          return Fault(FrameError(ErrorCode::kFrameVersion, "unsupported .vlz format version " +
                                                                std::to_string(item[4]) +
                                                                " (this vli reads version " +
                                                                std::to_string(kVersion) + ")"));
        }
        if ((item[5] & ~kFlagChecksums) != 0) {
          return Fault(FrameError(ErrorCode::kFrameVersion,
                                  "unsupported .vlz header flags " + std::to_string(item[5]) +
                                      " (this vli knows flag 1, checksums)"));
        }
        checksums = (item[5] & kFlagChecksums) != 0;
        summary.checksums = summary.checksums && checksums;
        block_number = 0;
        stream_raw = 0;
        XXH64_reset(content.get(), 0);
        return Expect(Phase::kBlockType, 1);
      }
      case Phase::kBlockType: {
        const std::uint8_t type = item[0];
        if (type == static_cast<std::uint8_t>(BlockType::kEnd)) {
          const std::uint64_t at = item_offset;
          Expect(Phase::kEndMark, 8 + (checksums ? kChecksumBytes : 0));
          item_offset = at;
          return;
        }
        block = BlockInfo{};
        block.stream = summary.streams;
        block.number = ++block_number;
        block.offset = item_offset;
        if (type > kLastKnownType) {
          return Fault(FrameError(ErrorCode::kUnknownBlockType,
                                  BlockPlace(block.number, block.offset) + "unknown block type " +
                                      std::to_string(type) + " (this vli knows types 1 to " +
                                      std::to_string(kLastKnownType) +
                                      "; a newer vli may read it)"));
        }
        block.type = static_cast<BlockType>(type);
        return Expect(Phase::kBlockSizes, kBlockSizesBytes);
      }
      case Phase::kBlockSizes: {
        const std::uint64_t raw = ReadLe(item.data(), 4), payload = ReadLe(item.data() + 4, 4);
        // Checked before the payload is taken in (block_coding.cc, Fact 4;
        // Fact 2 for a transformed block).
        if (auto why = CheckSizes(block.type, raw, payload)) {
          return Fault(
              FrameError(ErrorCode::kBlockLimit, BlockPlace(block.number, block.offset) + *why));
        }
        block.raw_size = static_cast<std::uint32_t>(raw);
        block.payload_size = static_cast<std::uint32_t>(payload);
        ++summary.blocks;
        ++summary.blocks_by_type[static_cast<std::size_t>(block.type)];
        summary.raw_bytes += raw;
        stream_raw += raw;
        if (on_block) on_block(block);
        const std::uint64_t at = block.offset;
        Expect(Phase::kPayload, payload + (checksums ? kChecksumBytes : 0));
        item_offset = at;
        return;
      }
      case Phase::kPayload: {
        Parsed parsed;
        parsed.info = block;
        if (checksums) parsed.checksum = ReadLe(item.data() + block.payload_size, 8);
        if (!structure_only) {
          item.resize(block.payload_size);
          parsed.payload = std::move(item);
        }
        batch.push_back(std::move(parsed));
        Expect(Phase::kBlockType, 1);
        // A transformed block ends its batch (Fact 2).
        if (batch.size() >= batch_blocks || IsTransformed(block.type)) DecodeBatch();
        return;
      }
      case Phase::kEndMark: {
        DecodeBatch();
        if (fault) return;
        const std::uint64_t declared = ReadLe(item.data(), 8);
        const std::string place = "end mark (at byte " + std::to_string(item_offset) + "): ";
        if (declared != stream_raw) {
          return Fault(FrameError(ErrorCode::kFrameDamaged,
                                  place + "declares " + std::to_string(declared) +
                                      " bytes, the blocks hold " + std::to_string(stream_raw)));
        }
        if (checksums && !structure_only &&
            ReadLe(item.data() + 8, 8) != XXH64_digest(content.get())) {
          return Fault(FrameError(ErrorCode::kChecksumMismatch,
                                  place + "checksum mismatch: the content is damaged"));
        }
        ++summary.streams;
        return Expect(Phase::kStreamHeader, kStreamHeaderBytes);
      }
      case Phase::kFailed:
        break;
    }
  }

  // Takes bytes of `input` into the current item (a stream that does not
  // begin with the magic is refused at its first wrong byte, without
  // waiting for the whole header); returns how many it took.
  std::size_t Take(std::span<const std::uint8_t> input) {
    const std::size_t take = std::min(input.size(), need - item.size());
    if (phase == Phase::kStreamHeader) {
      for (std::size_t i = 0; i < take && item.size() + i < kMagic.size(); ++i) {
        if (input[i] != kMagic[item.size() + i]) {
          summary.compressed_bytes += i;
          item.clear();
          Fault(NotFrameOrGarbage());
          return i;
        }
      }
    }
    item.insert(item.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
    summary.compressed_bytes += take;
    if (item.size() == need) Complete();
    return take;
  }

  // Why the input cannot end here, if it cannot.
  std::optional<Error> EndOfInput() const {
    if (phase == Phase::kStreamHeader) {
      if (summary.streams > 0 && item.empty()) return std::nullopt;
      if (summary.compressed_bytes == 0) {
        return FrameError(ErrorCode::kNotFrame, "empty input, not in the .vlz format");
      }
      if (summary.streams > 0) return NotFrameOrGarbage();
      return FrameError(ErrorCode::kFrameTruncated,
                        "unexpected end of input inside the stream header");
    }
    std::string where;
    switch (phase) {
      case Phase::kBlockSizes:
      case Phase::kPayload:
        where = "inside block " + std::to_string(block.number) + " (at byte " +
                std::to_string(block.offset) + ")";
        break;
      case Phase::kEndMark:
        where = "inside the end mark (at byte " + std::to_string(item_offset) + ")";
        break;
      default:
        where = "before the end mark, after byte " + std::to_string(summary.compressed_bytes);
        break;
    }
    return FrameError(ErrorCode::kFrameTruncated, "unexpected end of input " + where);
  }
};

FrameDecoder::FrameDecoder(const FrameOptions& options, bool structure_only)
    : state_(std::make_unique<State>()) {
  state_->threads = ResolveThreads(options.threads);
  state_->structure_only = structure_only;
  state_->batch_blocks = kBlocksPerThread * state_->threads;
}

FrameDecoder::~FrameDecoder() = default;

void FrameDecoder::OnBlock(std::function<void(const BlockInfo&)> callback) {
  state_->on_block = std::move(callback);
}

const FrameSummary& FrameDecoder::summary() const { return state_->summary; }

bool FrameDecoder::output_pending() const { return state_->pending_at < state_->pending.size(); }

bool FrameDecoder::at_stream_end() const {
  const State& s = *state_;
  return s.phase == State::Phase::kStreamHeader && s.item.empty() && s.summary.streams > 0;
}

FrameDecoder::Step FrameDecoder::Decode(std::span<const std::uint8_t> input, Bytes& out,
                                        std::size_t max_output) {
  State& s = *state_;
  Step step;
  std::size_t room = max_output;
  bool stream_ended = false;
  for (;;) {
    s.HandOut(out, room);
    // Fact 2: no input is taken while content is pending.
    if (output_pending()) return step;
    if (s.phase == State::Phase::kFailed) {
      step.error = s.Report();
      return step;
    }
    // A call ends at an end mark, so a caller can stop at one stream.
    if (stream_ended || step.taken == input.size()) return step;
    const std::uint64_t streams = s.summary.streams;
    step.taken += s.Take(input.subspan(step.taken));
    stream_ended = s.summary.streams != streams;
  }
}

std::optional<Error> FrameDecoder::Finish(Bytes& out, std::size_t max_output) {
  State& s = *state_;
  std::size_t room = max_output;
  for (;;) {
    s.HandOut(out, room);
    if (output_pending()) return std::nullopt;
    if (s.phase == State::Phase::kFailed) return s.Report();
    if (s.finished) return std::nullopt;
    s.finished = true;
    // Blocks read whole before the cut are decoded first: their content is
    // handed out, and a damaged one is the first fault (Facts 3 and 4).
    if (auto error = s.EndOfInput()) {
      s.Fault(*std::move(error));
    }
  }
}

std::optional<Error> FrameDecoder::Write(std::span<const std::uint8_t> input, Bytes& out) {
  // Without a limit nothing stays pending, so each call takes the input up
  // to the next end mark, or to an error.
  for (std::size_t taken = 0;;) {
    const Step step = Decode(input.subspan(taken), out, kNoOutputLimit);
    taken += step.taken;
    if (step.error || taken == input.size()) return step.error;
  }
}

std::optional<Error> FrameDecoder::Finish(Bytes& out) { return Finish(out, kNoOutputLimit); }

// --- Whole buffers --------------------------------------------------------------

Result<Bytes> CompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  if (auto error = FrameOptionsError(options)) return *error;
  FrameEncoder encoder(options);
  Bytes out;
  encoder.Write(input, out);
  encoder.Finish(out);
  return out;
}

Result<Bytes> DecompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  FrameDecoder decoder(options);
  Bytes out;
  if (auto error = decoder.Write(input, out)) return *error;
  if (auto error = decoder.Finish(out)) return *error;
  return out;
}

}  // namespace vli

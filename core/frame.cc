// The .vlz frame: a stream header, blocks coded in parallel batches, an end
// mark; the decoder as a state machine fed in pieces of any size.
//
// Layout (all integers little-endian; doc/format.md has the whole of it):
//   header  89 56 4C 5A, version 01, flags (bit 0: checksums)
//   block   type (1..4), raw size u32, payload size u32, payload,
//           [XXH64 of the raw bytes, u64]
//   end     type 00, total raw size u64, [XXH64 of the content, u64]
//
// Facts
//
//  1. The bytes written do not depend on the thread count. Proof: a block's
//     type and payload depend on its raw bytes alone (EncodeBlock reads
//     nothing else), the blocks are cut at multiples of the block size
//     whatever the batches are (a batch holds whole blocks, and only the
//     last batch may end in a shorter block), and the slots of a batch are
//     written out in index order (task_group.h, Fact 3).
//  2. Memory is bounded by the thread count, not the data's size. Proof: the
//     encoder holds at most one batch of raw bytes (kBlocksPerThread blocks
//     per thread) and its coded form; the decoder holds at most one item
//     being read (a header, or one payload of at most kMaxBlockBytes, its
//     size checked first) and one batch of payloads and their content.
//  3. A decoder's error names the first faulty block in stream order,
//     whatever the threads did: every task records its own outcome and never
//     stops the others, and the outcomes are read in index order.
#include "vli/frame.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "block_coding.h"
#include "task_group.h"

namespace vli {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {0x89, 'V', 'L', 'Z'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kFlagChecksums = 0x01;
constexpr std::size_t kStreamHeaderBytes = 6;
constexpr std::size_t kBlockSizesBytes = 8;  // after the type byte
constexpr std::size_t kChecksumBytes = 8;
// Fact 2: a batch is this many blocks per thread, enough to keep every
// thread busy while the blocks' coding times differ.
constexpr std::size_t kBlocksPerThread = 4;
constexpr std::uint8_t kLastKnownType = static_cast<std::uint8_t>(BlockType::kEscaped);

void AppendLe(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint64_t ReadLe(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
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
  return std::nullopt;
}

// --- Encoder ------------------------------------------------------------------

struct FrameEncoder::State {
  unsigned threads = 1;
  std::size_t block_size = kMaxBlockBytes;
  bool checksum = true;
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

  // Codes the held bytes as blocks (Fact 1) and empties the holding.
  void CodeBatch(Bytes& out) {
    const std::size_t count = (pending.size() + block_size - 1) / block_size;
    std::vector<EncodedBlock> slots(count);
    const auto block = [&](std::size_t i) {
      return std::span<const std::uint8_t>(pending).subspan(
          i * block_size, std::min(block_size, pending.size() - i * block_size));
    };
    RunTasks(threads, count, [&](std::size_t i) {
      slots[i] = EncodeBlock(block(i));
      return true;
    });
    for (std::size_t i = 0; i < count; ++i) {
      const std::span<const std::uint8_t> raw = block(i);
      out.push_back(static_cast<std::uint8_t>(slots[i].type));
      AppendLe(out, raw.size(), 4);
      AppendLe(out, slots[i].payload.size(), 4);
      out.insert(out.end(), slots[i].payload.begin(), slots[i].payload.end());
      if (checksum) AppendLe(out, XXH64(raw.data(), raw.size(), 0), 8);
    }
    if (checksum) XXH64_update(content.get(), pending.data(), pending.size());
    total += pending.size();
    pending.clear();
  }
};

FrameEncoder::FrameEncoder(const FrameOptions& options) : state_(std::make_unique<State>()) {
  state_->threads = ResolveThreads(options.threads);
  state_->block_size = std::clamp<std::size_t>(options.block_size, 1, kMaxBlockBytes);
  state_->checksum = options.checksum;
  state_->batch_bytes = state_->block_size * kBlocksPerThread * state_->threads;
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

  void Expect(Phase next, std::size_t bytes) {
    phase = next;
    need = bytes;
    item.clear();
    item_offset = summary.compressed_bytes;
  }

  std::optional<Error> Fail(Error error) {
    phase = Phase::kFailed;
    batch.clear();
    return error;
  }

  // Decodes the parsed blocks in parallel and appends their content in order.
  std::optional<Error> DecodeBatch(Bytes& out) {
    if (batch.empty()) return std::nullopt;
    if (structure_only) {
      batch.clear();
      return std::nullopt;
    }
    struct Outcome {
      Bytes raw;
      std::optional<Error> error;
    };
    std::vector<Outcome> outcomes(batch.size());
    RunTasks(threads, batch.size(), [&](std::size_t i) {
      const Parsed& p = batch[i];
      Outcome& o = outcomes[i];
      if (auto why = DecodeBlock(p.info.type, p.payload, p.info.raw_size, o.raw)) {
        o.error =
            FrameError(ErrorCode::kFrameDamaged, BlockPlace(p.info.number, p.info.offset) + *why);
      } else if (checksums && XXH64(o.raw.data(), o.raw.size(), 0) != p.checksum) {
        o.error =
            FrameError(ErrorCode::kChecksumMismatch, BlockPlace(p.info.number, p.info.offset) +
                                                         "checksum mismatch: the block is damaged");
      }
      return true;  // Fact 3: every block is tried, the first fault is read below
    });
    for (Outcome& o : outcomes) {
      if (o.error) return Fail(*std::move(o.error));
    }
    for (Outcome& o : outcomes) {
      if (checksums) XXH64_update(content.get(), o.raw.data(), o.raw.size());
      out.insert(out.end(), o.raw.begin(), o.raw.end());
    }
    batch.clear();
    return std::nullopt;
  }

  // The current item is complete: act on it.
  std::optional<Error> Complete(Bytes& out) {
    switch (phase) {
      case Phase::kStreamHeader: {
        if (!std::equal(kMagic.begin(), kMagic.end(), item.begin())) {
          if (summary.streams == 0) {
            return Fail(FrameError(ErrorCode::kNotFrame, "not in the .vlz format"));
          }
          return Fail(TrailingGarbage());
        }
        if (item[4] != kVersion) {
          return Fail(FrameError(ErrorCode::kFrameVersion,
                                 "unsupported .vlz format version " + std::to_string(item[4]) +
                                     " (this vli reads version " + std::to_string(kVersion) + ")"));
        }
        if ((item[5] & ~kFlagChecksums) != 0) {
          return Fail(FrameError(ErrorCode::kFrameVersion,
                                 "unsupported .vlz header flags " + std::to_string(item[5]) +
                                     " (this vli knows flag 1, checksums)"));
        }
        checksums = (item[5] & kFlagChecksums) != 0;
        summary.checksums = summary.checksums && checksums;
        block_number = 0;
        stream_raw = 0;
        XXH64_reset(content.get(), 0);
        Expect(Phase::kBlockType, 1);
        return std::nullopt;
      }
      case Phase::kBlockType: {
        const std::uint8_t type = item[0];
        if (type == static_cast<std::uint8_t>(BlockType::kEnd)) {
          const std::uint64_t at = item_offset;
          Expect(Phase::kEndMark, 8 + (checksums ? kChecksumBytes : 0));
          item_offset = at;
          return std::nullopt;
        }
        block = BlockInfo{};
        block.stream = summary.streams;
        block.number = ++block_number;
        block.offset = item_offset;
        if (type > kLastKnownType) {
          return Fail(FrameError(ErrorCode::kUnknownBlockType,
                                 BlockPlace(block.number, block.offset) + "unknown block type " +
                                     std::to_string(type) + " (this vli knows types 1 to " +
                                     std::to_string(kLastKnownType) +
                                     "; a newer vli may read it)"));
        }
        block.type = static_cast<BlockType>(type);
        Expect(Phase::kBlockSizes, kBlockSizesBytes);
        return std::nullopt;
      }
      case Phase::kBlockSizes: {
        const std::uint64_t raw = ReadLe(item.data(), 4), payload = ReadLe(item.data() + 4, 4);
        // Checked before the payload is taken in (block_coding.cc, Fact 4).
        if (auto why = CheckBlockSizes(block.type, raw, payload)) {
          return Fail(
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
        return std::nullopt;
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
        if (batch.size() >= batch_blocks) return DecodeBatch(out);
        return std::nullopt;
      }
      case Phase::kEndMark: {
        if (auto error = DecodeBatch(out)) return error;
        const std::uint64_t declared = ReadLe(item.data(), 8);
        const std::string place = "end mark (at byte " + std::to_string(item_offset) + "): ";
        if (declared != stream_raw) {
          return Fail(FrameError(ErrorCode::kFrameDamaged,
                                 place + "declares " + std::to_string(declared) +
                                     " bytes, the blocks hold " + std::to_string(stream_raw)));
        }
        if (checksums && !structure_only &&
            ReadLe(item.data() + 8, 8) != XXH64_digest(content.get())) {
          return Fail(FrameError(ErrorCode::kChecksumMismatch,
                                 place + "checksum mismatch: the content is damaged"));
        }
        ++summary.streams;
        Expect(Phase::kStreamHeader, kStreamHeaderBytes);
        return std::nullopt;
      }
      case Phase::kFailed:
        break;
    }
    return std::nullopt;
  }

  Error TrailingGarbage() const {
    return FrameError(ErrorCode::kTrailingGarbage,
                      "trailing garbage after the end of the .vlz stream, at byte " +
                          std::to_string(item_offset));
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

std::optional<Error> FrameDecoder::Write(std::span<const std::uint8_t> input, Bytes& out) {
  State& s = *state_;
  if (s.phase == State::Phase::kFailed) {
    return FrameError(ErrorCode::kFrameDamaged, "the decoder has stopped at an earlier error");
  }
  while (!input.empty()) {
    const std::size_t take = std::min(input.size(), s.need - s.item.size());
    // A stream that does not begin with the magic is refused at its first
    // wrong byte, without waiting for the whole header.
    if (s.phase == State::Phase::kStreamHeader) {
      for (std::size_t i = 0; i < take && s.item.size() + i < kMagic.size(); ++i) {
        if (input[i] != kMagic[s.item.size() + i]) {
          s.summary.compressed_bytes += i;
          s.item.clear();
          if (s.summary.streams == 0) {
            return s.Fail(FrameError(ErrorCode::kNotFrame, "not in the .vlz format"));
          }
          return s.Fail(s.TrailingGarbage());
        }
      }
    }
    s.item.insert(s.item.end(), input.begin(), input.begin() + take);
    input = input.subspan(take);
    s.summary.compressed_bytes += take;
    if (s.item.size() == s.need) {
      if (auto error = s.Complete(out)) return error;
    }
  }
  return std::nullopt;
}

std::optional<Error> FrameDecoder::Finish(Bytes& out) {
  State& s = *state_;
  using Phase = State::Phase;
  if (s.phase == Phase::kFailed) {
    return FrameError(ErrorCode::kFrameDamaged, "the decoder has stopped at an earlier error");
  }
  if (s.phase == Phase::kStreamHeader) {
    if (s.summary.streams > 0 && s.item.empty()) return std::nullopt;
    if (s.summary.compressed_bytes == 0) {
      return s.Fail(FrameError(ErrorCode::kNotFrame, "empty input, not in the .vlz format"));
    }
    if (s.summary.streams > 0) return s.Fail(s.TrailingGarbage());
    return s.Fail(
        FrameError(ErrorCode::kFrameTruncated, "unexpected end of input inside the stream header"));
  }
  // Blocks read whole before the cut are still checked: a damaged one is
  // the clearer report.
  if (auto error = s.DecodeBatch(out)) return error;
  std::string where;
  switch (s.phase) {
    case Phase::kBlockSizes:
    case Phase::kPayload:
      where = "inside block " + std::to_string(s.block.number) + " (at byte " +
              std::to_string(s.block.offset) + ")";
      break;
    case Phase::kEndMark:
      where = "inside the end mark (at byte " + std::to_string(s.item_offset) + ")";
      break;
    default:
      where = "before the end mark, after byte " + std::to_string(s.summary.compressed_bytes);
      break;
  }
  return s.Fail(FrameError(ErrorCode::kFrameTruncated, "unexpected end of input " + where));
}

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

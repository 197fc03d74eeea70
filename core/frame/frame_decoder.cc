// The .vlz decoder: a state machine fed in pieces of any size, which reads
// one item at a time (a stream header, a block's type, its sizes, its
// payload, an end mark), decodes the blocks in parallel batches and hands
// their content out in order.
//
// Facts
//
//  1. Memory is bounded by the thread count, not by the data's size or by
//     how much it expands. Proof: the decoder holds at most one item being
//     read (a header, or one payload of at most kMaxBlockBytes plus its
//     checksum, its size checked first: frame_format.h, Fact 2), one batch
//     of payloads, and the content of one batch: it decodes a batch only
//     when it has handed out all the content before (Decode takes no input
//     while content is pending), and the batch is dropped once decoded. A
//     transformed block (raw size at most kMaxTransformBlockBytes, payload
//     smaller, both checked from its header) ends its batch, so at most one
//     is held or decoded at a time, with the working memory of
//     DecodeTransformed (transformed_block.h, Fact 2); so does an order-0
//     tree block (order0_tree.h, Fact 5).
//  2. A decoder's error names the first faulty block in stream order,
//     whatever the threads did and however the input was cut: every task
//     records its own outcome and never stops the others (batch_decoding.h,
//     Fact 2), the outcomes are read in index order, and a fault found
//     while reading the stream (a header, a size, trailing bytes) is
//     reported only after the blocks read before it have been decoded,
//     since their faults come first.
//  3. The content handed out before an error is that of every block before
//     the first fault, whatever the threads and the pieces: by Fact 2 the
//     fault is the same, and the blocks before it are all decoded and
//     checked (each against its own checksum: batch_decoding.h, Fact 1)
//     before the error is reported. A stream's content checksum is only
//     known at its end mark, so the content of a stream whose end mark is
//     damaged or missing has been handed out block by block, each block
//     checked.
#include <xxhash.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "block/little_endian.h"
#include "frame/batch_decoding.h"
#include "frame/frame_format.h"
#include "frame/memory_plan.h"
#include "tasks/task_group.h"
#include "vli/frame.h"

namespace vli {

struct FrameDecoder::State {
  enum class Phase { kStreamHeader, kBlockType, kBlockSizes, kPayload, kEndMark, kFailed };

  unsigned threads = 1;
  std::uint64_t memory_limit = 0;  // FrameOptions::memory_limit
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

  std::vector<ParsedBlock> batch;
  std::size_t batch_blocks = kBlocksPerThread;

  // Content decoded and not yet handed out: pending[pending_at ...].
  Bytes pending;
  std::size_t pending_at = 0;
  // The first fault, reported once the content before it is handed out
  // (Fact 3); `reported` once it has been.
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
  // first (Fact 2), so they are decoded, and the first fault among them, if
  // any, is the one reported.
  void Fault(Error error) {
    if (!fault) DecodeBatch();
    if (!fault) fault = std::move(error);
    phase = Phase::kFailed;
    batch.clear();
  }

  // Decodes the parsed blocks in parallel and makes the content of those
  // before the first faulty one pending, in order (Facts 2 and 3).
  void DecodeBatch() {
    if (batch.empty()) return;
    if (structure_only) {
      batch.clear();
      return;
    }
    std::vector<BlockOutcome> outcomes = DecodeBlocks(batch, threads, checksums);
    batch.clear();
    if (pending_at == pending.size()) {
      pending.clear();
      pending_at = 0;
    }
    for (BlockOutcome& o : outcomes) {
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
        if (!IsKnownForm(type)) {
          return Fault(FrameError(ErrorCode::kUnknownBlockType,
                                  BlockPlace(block.number, block.offset) + "unknown block type " +
                                      std::to_string(type) + " (this vli knows types " +
                                      kKnownTypesText + "; a newer vli may read it)"));
        }
        block.type = static_cast<BlockType>(type);
        return Expect(Phase::kBlockSizes, kBlockSizesBytes);
      }
      case Phase::kBlockSizes: {
        const std::uint64_t raw = ReadLe(item.data(), 4), payload = ReadLe(item.data() + 4, 4);
        // Checked before the payload is taken in (frame_format.h, Fact 2).
        if (auto why = CheckFrameBlockSizes(block.type, raw, payload)) {
          return Fault(
              FrameError(ErrorCode::kBlockLimit, BlockPlace(block.number, block.offset) + *why));
        }
        block.raw_size = static_cast<std::uint32_t>(raw);
        block.payload_size = static_cast<std::uint32_t>(payload);
        // Before its payload is taken in (memory_plan.h, Fact 2).
        if (auto why = structure_only ? std::nullopt : OverLimit(block, threads, memory_limit)) {
          return Fault(FrameError(ErrorCode::kMemoryLimit,
                                  BlockPlace(block.number, block.offset) + *why));
        }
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
        ParsedBlock parsed;
        parsed.info = block;
        if (checksums) parsed.checksum = ReadLe(item.data() + block.payload_size, 8);
        if (!structure_only) {
          item.resize(block.payload_size);
          parsed.payload = std::move(item);
        }
        batch.push_back(std::move(parsed));
        Expect(Phase::kBlockType, 1);
        // A transformed or order-0 tree block ends its batch (Fact 1).
        if (batch.size() >= batch_blocks || IsStretch(block.type)) DecodeBatch();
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
  state_->memory_limit = options.memory_limit;
  if (options.memory_limit != 0) {  // the threads that fit the order-0 blocks' batches
    state_->threads = PlanDecompressMemory(StreamForms{}, state_->threads, options.memory_limit,
                                           state_->threads)
                          .threads;
  }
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
    // Fact 1: no input is taken while content is pending.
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
    // handed out, and a damaged one is the first fault (Facts 2 and 3).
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

}  // namespace vli

// The .vlz decoder's state machine (frame_decoder.cc has its facts, which
// the comments here cite): the item being read, the batch of parsed blocks,
// the content not yet handed out and the first fault.
#pragma once

#include <xxhash.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "block/little_endian.h"
#include "frame/batch_decoding.h"
#include "frame/frame_format.h"
#include "frame/memory_plan.h"
#include "frame/long_range_reading.h"
#include "tasks/task_group.h"
#include "vli/frame.h"

namespace vli {

struct FrameDecoder::State {
  enum class Phase { kStreamHeader, kWindow, kBlockType, kBlockSizes, kPayload, kEndMark, kFailed };

  unsigned threads = 1;
  std::uint64_t memory_limit = 0;  // FrameOptions::memory_limit
  std::uint64_t window_memory_limit = 0;
  LongRangeReading long_range;  // the stream's window and its open group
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
  // (frame_decoder.cc, Fact 3); `reported` once it has been.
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
  // first (frame_decoder.cc, Fact 2), so they are decoded, and the first fault among them, if
  // any, is the one reported.
  void Fault(Error error) {
    if (!fault) DecodeBatch();
    if (!fault) {
      // What an open group restores before the fault comes first too.
      if (!structure_only) long_range.ClosePartial(pending);
      fault = std::move(error);
    }
    phase = Phase::kFailed;
    batch.clear();
  }

  // Decodes the parsed blocks in parallel and makes the content of those
  // before the first faulty one pending, in order (frame_decoder.cc, Facts 2 and 3).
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
        long_range.ClosePartial(pending);
        fault = std::move(o.error);
        phase = Phase::kFailed;
        return;
      }
      if (checksums && !long_range.open) {
        XXH64_update(content.get(), o.raw.data(), o.raw.size());
      }
      long_range.Take(o.raw, pending);  // a group's literals, or content
    }
  }

  // The open group's literals are all read: its content, restored.
  void CloseGroup() {
    DecodeBatch();
    if (fault) return;
    Bytes restored;
    if (auto error = long_range.Close(checksums, restored, summary.copied_bytes)) {
      fault = std::move(error);
      phase = Phase::kFailed;
      return;
    }
    if (checksums) XXH64_update(content.get(), restored.data(), restored.size());
    if (pending.empty()) {
      pending = std::move(restored);
    } else {
      pending.insert(pending.end(), restored.begin(), restored.end());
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
        if ((item[5] & ~(kFlagChecksums | kFlagLongRange)) != 0) {
          return Fault(FrameError(ErrorCode::kFrameVersion,
                                  "unsupported .vlz header flags " + std::to_string(item[5]) +
                                      " (this vli knows flags 1, checksums, and 2, long range)"));
        }
        checksums = (item[5] & kFlagChecksums) != 0;
        summary.checksums = summary.checksums && checksums;
        block_number = 0;
        stream_raw = 0;
        XXH64_reset(content.get(), 0);
        if ((item[5] & kFlagLongRange) != 0) return Expect(Phase::kWindow, 1);
        long_range.Begin(std::nullopt, window_memory_limit, structure_only);
        return Expect(Phase::kBlockType, 1);
      }
      case Phase::kWindow: {
        if (auto error = long_range.Begin(item[0], window_memory_limit, structure_only)) {
          return Fault(*std::move(error));
        }
        return Expect(Phase::kBlockType, 1);
      }
      case Phase::kBlockType: {
        const std::uint8_t type = item[0];
        if (type == static_cast<std::uint8_t>(BlockType::kEnd)) {
          const std::uint64_t at = item_offset;
          if (long_range.open) {
            return Fault(FrameError(
                ErrorCode::kFrameDamaged,
                "end mark (at byte " + std::to_string(at) + "): inside the long-range group of " +
                    BlockPlace(long_range.group.number, long_range.group.offset) +
                    std::to_string(long_range.literals_left) + " literal bytes are missing"));
          }
          Expect(Phase::kEndMark, 8 + (checksums ? kChecksumBytes : 0));
          item_offset = at;
          return;
        }
        block = BlockInfo{};
        block.stream = summary.streams;
        block.number = ++block_number;
        block.offset = item_offset;
        if (!IsKnownForm(type) && type != static_cast<std::uint8_t>(BlockType::kLongRange)) {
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
        auto why = long_range.CheckSizes(block.type, raw, payload);
        if (!why) why = CheckFrameBlockSizes(block.type, raw, payload);
        if (why) {
          return Fault(
              FrameError(ErrorCode::kBlockLimit, BlockPlace(block.number, block.offset) + *why));
        }
        block.raw_size = static_cast<std::uint32_t>(raw);
        block.payload_size = static_cast<std::uint32_t>(payload);
        // Before its payload is taken in (memory_plan.h, Fact 2); a group's
        // memory is its window's (long_range_reading.h, Fact 1).
        if (auto why = structure_only || block.type == BlockType::kLongRange
                           ? std::nullopt
                           : OverLimit(block, threads, memory_limit)) {
          return Fault(FrameError(ErrorCode::kMemoryLimit,
                                  BlockPlace(block.number, block.offset) + *why));
        }
        ++summary.blocks;
        if (block.type == BlockType::kLongRange) {
          ++summary.long_range_groups;
        } else {
          ++summary.blocks_by_type[static_cast<std::size_t>(block.type)];
        }
        // A group's literals are content the group declares
        // (long_range_reading.h, Fact 2).
        if (!long_range.open) {
          summary.raw_bytes += raw;
          stream_raw += raw;
        }
        if (on_block) on_block(block);
        const std::uint64_t at = block.offset;
        Expect(Phase::kPayload, payload + (checksums ? kChecksumBytes : 0));
        item_offset = at;
        return;
      }
      case Phase::kPayload: {
        if (block.type == BlockType::kLongRange) {
          DecodeBatch();  // the blocks before the group come first
          if (fault) return;
          const std::uint64_t sum = checksums ? ReadLe(item.data() + block.payload_size, 8) : 0;
          const std::span<const std::uint8_t> refs(item.data(), block.payload_size);
          if (auto why = long_range.Open(block, refs, stream_raw - block.raw_size, sum)) {
            return Fault(FrameError(ErrorCode::kFrameDamaged,
                                    BlockPlace(block.number, block.offset) + *why));
          }
          Expect(Phase::kBlockType, 1);
          if (long_range.literals_left == 0) CloseGroup();
          return;
        }
        ParsedBlock parsed;
        parsed.info = block;
        if (checksums) parsed.checksum = ReadLe(item.data() + block.payload_size, 8);
        if (!structure_only) {
          item.resize(block.payload_size);
          parsed.payload = std::move(item);
        }
        batch.push_back(std::move(parsed));
        Expect(Phase::kBlockType, 1);
        if (long_range.open) {
          long_range.literals_left -= block.raw_size;
          if (long_range.literals_left == 0) return CloseGroup();
        }
        // A transformed or order-0 tree block ends its batch (frame_decoder.cc, Fact 1).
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

}  // namespace vli

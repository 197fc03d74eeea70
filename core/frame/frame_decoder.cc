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
//     tree block (order0_tree.h, Fact 5). A long-range stream adds its
//     window and one group (long_range_window.h, Fact 3), whose literal
//     blocks are batched as any others.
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
#include "frame/frame_decoder_state.h"

namespace vli {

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
  state_->window_memory_limit = options.window_memory_limit;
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

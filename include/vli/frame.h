// vli frames: data of any size as a .vlz stream of independently coded blocks.
//
// What a caller must know
//
//  1. A .vlz stream is a 6-byte header (magic, format version, flags), blocks,
//     and an end mark with the total size. An order-0 block of at most
//     kMaxBlockBytes raw bytes is coded (its payload is the .vli that
//     vli::Compress gives for the block), coded with escapes (the positions
//     of one byte value listed apart, the rest coded), stored, or a run of
//     one byte value: whichever is smallest. A transformed block of at most
//     kMaxTransformBlockBytes holds the Burrows-Wheeler transform of its
//     bytes (of type 6: of its bytes with their x86 call and jump targets
//     made absolute), recoded by move-to-front and cut into order-0 pieces. A
//     stretch without context may be one order-0 tree block (type 7: one
//     tree of binomial ranks), and one with context a modelled block (type
//     8: its transform coded through a context model). The encoder holds
//     each stretch of input (FrameOptions) in whichever of these forms is
//     smallest, from exact sizes (the modelled block's by coding it). With
//     checksums on, every block carries the XXH64 of its raw bytes and the
//     end mark that of the whole content. doc/format.md describes every
//     byte.
//
//  2. Streams written one after another decode as the concatenation of their
//     contents; anything else after a stream's end mark is refused.
//
//  3. Threads and memory. Blocks are coded and decoded in batches of a few
//     blocks per thread (kBlocksPerThread), so memory grows with the thread
//     count, never with the size of the data or with how much it expands:
//     a decoder holds at most one item being read (a header, or one payload
//     of at most kMaxBlockBytes, or kMaxTransformBlockBytes for a
//     transformed block), one batch of payloads and the content of one
//     batch not yet handed out, about 2 * kBlocksPerThread * threads *
//     kMaxBlockBytes bytes (512000 per thread) besides each thread's
//     working memory for one block; a stretch block ends its batch and is
//     decoded alone. An encoder holds one stretch per thread and codes the
//     stretches side by side. Each form's memory per raw byte and per
//     thread is its own (the library's table of forms), summed by
//     CompressMemoryUsage and DecompressMemoryUsage below. FrameDecoder::Decode hands
//     the content out in pieces of a size the caller chooses and takes no input while it holds
//     content not yet handed out. The bytes written, the content handed out and the errors are the
//     same at every thread count and every way the input is cut into pieces. Every thread started
//     by a call is joined before the call returns; with threads = 1 no thread is started.
//     With the long-range stage (FrameOptions::long_window_log, a window of 2^w bytes), an
//     encoder also holds the last window of input and its anchor table
//     (LongWindowPackingMemory) and a decoder the last window of content and one group of at
//     most 16 MiB (LongWindowUnpackingMemory): memory then grows with the data up to the
//     window, which the stream states in its header (doc/format.md, "Long-range groups").
//
//  4. Errors are values (vli::Error with a code and a one-line message that
//     names the block and its byte offset where one is at fault). A decoder
//     reports the first fault in stream order, and only after it has handed
//     out the content of every block before that fault (each checked
//     against its checksum): what precedes damage is recovered, as xz does.
//     No expected failure throws; std::bad_alloc may propagate.
//
//  5. One reading. The decoder refuses every encoding of a block's form that
//     the encoder never writes (doc/format.md lists them): no two readers that
//     follow the format restore different bytes from one stream. The choice
//     among the forms is the encoder's (deterministic, not checked): a stored
//     block or piece that coding would make smaller is read like any other.
//
// The library prints nothing and opens no file: threads = 0 is the CPUs of
// the process's affinity mask (vli::AffinityCpus, vli/vli.h, note 6).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vli/vli.h"

namespace vli {

// The first bytes of every .vlz stream (doc/format.md): input that does not
// begin with them is not .vlz (vli -dcf passes such input through).
inline constexpr std::array<std::uint8_t, 4> kFrameMagic = {0x89, 'V', 'L', 'Z'};

// The most raw bytes one block holds, and so the most a block's payload is
// allowed to take (a block that would not shrink is stored).
inline constexpr std::uint32_t kMaxBlockBytes = 64000;

// One past the highest block form's type (BlockType, the library's table of
// forms); the long-range group, type 11, is no form and is counted apart.
inline constexpr unsigned kBlockTypeCount = 10;

// The most raw bytes a stretch block holds (a reader's limit, checked from
// the block header before anything is allocated), and the writer's default;
// decoding one takes what DecompressMemoryUsage states. 16 MiB since 1.2.0; 4 MiB before (a reader of 1.1.0 refuses a larger block
// by its raw size) and still the default, so that streams of the default
// level stay readable by 1.1.0.
inline constexpr std::uint32_t kMaxTransformBlockBytes = std::uint32_t{1} << 24;
inline constexpr std::uint32_t kDefaultTransformBlockBytes = std::uint32_t{1} << 22;

// How the encoder holds each stretch of input (FrameOptions::method).
enum class Method : std::uint8_t {
  kAuto,       // the smaller of order-0 blocks and one transformed block; a memoryless
               // stretch: the smaller of its order-0 blocks and one order-0 tree block
  kOrder0,     // order-0 blocks only (types 1 to 4), as vli wrote before type 5
  kTransform,  // a transformed block wherever the format allows one
};

// Whether a transformed block first passes its bytes through the x86 branch
// filter (block type 6; FrameOptions::x86).
enum class X86Filter : std::uint8_t {
  kAuto,  // when the filtered block is smaller (planned only for stretches
          // with enough near E8/E9 branches: text and memoryless data pay nothing)
  kOff,   // never: transformed blocks are type 5, as vli wrote before type 6
  kOn,    // every transformed block is filtered (type 6)
};

// Blocks per thread in one batch: what bounds an encoder's and a decoder's
// memory (Fact 3).
inline constexpr std::uint32_t kBlocksPerThread = 4;

// No limit on the content one FrameDecoder::Decode call hands out.
inline constexpr std::size_t kNoOutputLimit = static_cast<std::size_t>(-1);

struct FrameOptions {
  // 1 (the default): no thread is started. 0: every CPU of the process's
  // affinity mask (vli::AffinityCpus). N: at most N threads, the caller's
  // included.
  unsigned threads = 1;
  // Raw bytes per block, 1 to kMaxBlockBytes (the encoder's choice; the
  // decoder reads any).
  std::uint32_t block_size = kMaxBlockBytes;
  // XXH64 of each block and of the content (encoder's choice; the decoder
  // follows the stream's flag).
  bool checksum = true;
  // The encoder's choice between order-0 and transformed blocks, made per
  // stretch of input from exact sizes before anything is coded.
  Method method = Method::kAuto;
  // Raw bytes per stretch, block_size to kMaxTransformBlockBytes: a stretch
  // is the largest multiple of block_size not above it (the last one of the
  // input up to this many bytes, so that a file of this size is one
  // stretch), held either as its order-0 blocks or as one transformed block.
  std::uint32_t transform_block_size = kDefaultTransformBlockBytes;
  // The x86 branch filter before the transform, chosen per stretch from exact
  // sizes with X86Filter::kAuto. Ignored with Method::kOrder0.
  X86Filter x86 = X86Filter::kAuto;
  // With Method::kAuto, the context-modelled block (type 8) where it is
  // smaller than the stretch's other forms; false: as vli wrote before it.
  bool model = true;
  // The modelled block's effort: whether Lempel-Ziv prediction is tried,
  // and its segment grid (cells per sequence, the longest segment in bits,
  // each 1 to 2^20). More cells find better cuts, slower.
  bool prediction = true;
  std::uint32_t model_grid_cells = 2048;
  std::uint32_t model_longest_segment = 4096;
  // --- long-range stage (doc/format.md, "Long-range groups") ---
  // The encoder's window, as log2 of its bytes (kMinLongWindowLog to
  // kMaxLongWindowLog; stated in the stream, it is the decoder's memory), or
  // 0: no long-range stage, as vli wrote before it. Set by ApplyLevel.
  unsigned long_window_log = 26;
  // The least repeat the stage replaces by a copy, kMinLongMatch to
  // kMaxLongMatch bytes.
  std::uint32_t long_min_match = 256;
  // The decoder's limit on a stream's window: a stream whose window needs
  // more memory than this (LongWindowUnpackingMemory) is refused before any
  // of its content is handed out. 0: no limit.
  std::uint64_t window_memory_limit = 0;
  // --- end of the long-range stage's options ---
  // The most memory coding may take, in bytes (0: no limit), as xz's
  // --memlimit: an encoder lowers its threads, then its stretch, to fit
  // (PlanCompressMemory), and CompressFrame refuses (kMemoryLimit) only
  // when the smallest stretch on one thread does not; a decoder lowers its
  // threads to fit any stream and refuses a block whose form needs more,
  // before any of its content is handed out.
  std::uint64_t memory_limit = 0;
};

// The long-range stage's window and least repeat (FrameOptions).
inline constexpr unsigned kMinLongWindowLog = 10;
inline constexpr unsigned kMaxLongWindowLog = 31;
inline constexpr std::uint32_t kMinLongMatch = 32;
inline constexpr std::uint32_t kMaxLongMatch = 4096;
// The memory the long-range stage takes besides the stretches', packing and
// unpacking with a window of 2^log bytes.
std::uint64_t LongWindowPackingMemory(unsigned log);
std::uint64_t LongWindowUnpackingMemory(unsigned log);

// The packing levels, 0 to kMaxLevel, as xz, zstd and bzip2 users expect
// (vli -0 ... -9, Python's preset=): 0 order-0 blocks only; 1 no modelled
// block (as vli wrote before type 8); 2 to 5 the modelled block without
// the prediction, on finer segment grids; 6, the default, with it; 7 to 9
// finer grids still, stretches of 8 MiB at 7 and 16 MiB at 8 and 9 (4 MiB
// below); the long-range window from 2^23 bytes at 1 to 2^30 at 9. Each
// knob is non-decreasing from 1 to 9 (one table, frame_format.cc).
// `extreme` (vli -e, Python's PRESET_EXTREME) tries harder at the level's
// stretch and window (the same planned memory, the same memory to unpack):
// the model's segments up to twice as long. Sets the
// method, the model and its effort, the stretch (transform_block_size) and
// the long-range window in `options` and leaves the rest; false
// for a level above kMaxLevel, leaving `options` as it was.
inline constexpr unsigned kDefaultLevel = 6;
inline constexpr unsigned kMaxLevel = 9;
bool ApplyLevel(unsigned level, FrameOptions& options, bool extreme = false);
// The extreme variant of the level `options` holds (xz's -e): the same
// stretch and window; the longest segment doubled (at most 2^20).
void ApplyExtreme(FrameOptions& options);

// --- Memory: the estimated peaks of coding (the forms' own figures,
// forms/block_form.h, summed as vli(3) states) and the plans that keep them
// within a limit. Estimates in bytes, meant to lie above the measured peak
// resident memory of the whole process.

// Packing with `options` at its thread count (0: `usable_cpus`), for an
// input of `input_size` bytes when known (a smaller input, a smaller plan).
std::uint64_t CompressMemoryUsage(const FrameOptions& options,
                                  std::optional<std::uint64_t> input_size, unsigned usable_cpus);

// The largest raw size of each block type in a stream, for planning its
// decoding (0: none of that type).
struct StreamForms {
  std::uint32_t largest[kBlockTypeCount] = {};  // indexed by BlockType
  // Every type at its limit: a stream not yet read.
  static StreamForms Any();
};
// Unpacking a stream with these forms on `threads` threads.
std::uint64_t DecompressMemoryUsage(const StreamForms& forms, unsigned threads);

struct MemoryPlan {
  unsigned threads = 1;       // the count to code with
  unsigned requested = 1;     // the count before the limit lowered it
  std::uint32_t stretch = 0;  // packing: the transform_block_size to code with
  std::uint64_t needed = 0;   // the estimate of the plan
  bool fits = true;           // false: the smallest plan needs more than `limit`
};

// The thread count of options.threads (0: every one of `usable_cpus`,
// automatic), at most 256, lowered until the estimate fits `limit` (0:
// none); when one thread does not fit, the stretch is lowered to the largest
// multiple of the block size that fits, as xz lowers its dictionary.
// `automatic_bound` (0: none) lowers only an automatic count and never the
// stretch, never refusing (xz's quarter of the memory for its default).
MemoryPlan PlanCompressMemory(const FrameOptions& options, std::optional<std::uint64_t> input_size,
                              std::uint64_t limit, unsigned usable_cpus,
                              std::uint64_t automatic_bound = 0);
// The same for unpacking a stream with `forms`: the threads only.
MemoryPlan PlanDecompressMemory(const StreamForms& forms, unsigned requested, std::uint64_t limit,
                                unsigned usable_cpus, std::uint64_t automatic_bound = 0);

// xz's words: "Memory usage limit reached: N MiB of memory is required,
// the limit is L MiB" (each rounded up to whole MiB).
std::string MemoryLimitText(std::uint64_t needed, std::uint64_t limit);

// The refusal of options no frame can be written with, if any.
std::optional<Error> FrameOptionsError(const FrameOptions& options);

// How a block is held in the stream.
enum class BlockType : std::uint8_t {
  kEnd = 0,             // the end mark, not a block
  kStored = 1,          // the raw bytes
  kRun = 2,             // one byte value repeated
  kCoded = 3,           // a .vli of the raw bytes
  kEscaped = 4,         // one byte value's positions, then a .vli of the other bytes
  kTransformed = 5,     // the Burrows-Wheeler transform, its move-to-front stream in coded pieces
  kX86Transformed = 6,  // type 5 of the bytes passed through the x86 branch filter
  kOrder0Tree = 7,      // one count table and the binomial ranks of its multinomial tree
  kModelled = 8,        // filters, the transform and a context model of its output
  kOrder0Parts = 9,     // type 7 in parts: one count table, the counts' split, each part's ranks
  kLongRange = 11,      // a long-range group: copies of earlier content, then its literals' blocks
};

// "stored", "run", "coded", "escaped", "transformed", "x86-transformed",
// "order0-tree", "modelled", "order0-parts" (the table of forms' names);
// "long-range".
const char* BlockTypeName(BlockType type);

// One block as the stream declares it.
struct BlockInfo {
  std::uint64_t stream = 0;  // 0 for the first stream of the input
  std::uint64_t number = 0;  // 1 for the first block of its stream
  std::uint64_t offset = 0;  // of the block's type byte in the whole input
  BlockType type = BlockType::kStored;
  std::uint32_t raw_size = 0;
  std::uint32_t payload_size = 0;
};

// What a decoder has read so far.
struct FrameSummary {
  std::uint64_t streams = 0;             // end marks read
  std::uint64_t blocks = 0;              // blocks of every stream
  std::uint64_t blocks_by_type[kBlockTypeCount] = {};  // indexed by BlockType
  std::uint64_t compressed_bytes = 0;    // input taken
  std::uint64_t raw_bytes = 0;           // content declared by the blocks
  bool checksums = true;                 // every stream read so far has them
  std::uint64_t long_range_groups = 0;   // blocks of type 11 (not in blocks_by_type)
  std::uint64_t copied_bytes = 0;        // content restored by their copies
};

// Compresses data of any size into one stream.
class FrameEncoder {
 public:
  // The options must pass FrameOptionsError (checked by CompressFrame; an
  // encoder built with bad ones clamps the block size into range).
  explicit FrameEncoder(const FrameOptions& options = {});
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // Takes `input`; appends to `out` whatever is complete (the header first,
  // then whole batches of blocks). Holds at most one batch of input.
  void Write(std::span<const std::uint8_t> input, Bytes& out);
  // Codes what is held and appends the last blocks and the end mark. The
  // encoder is spent afterwards.
  void Finish(Bytes& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Decodes a sequence of streams, fed in pieces of any size.
class FrameDecoder {
 public:
  // With `structure_only`, the blocks are parsed, checked against their
  // limits and reported, but no payload is decoded and no checksum verified
  // (a listing). Only options.threads is read.
  explicit FrameDecoder(const FrameOptions& options = {}, bool structure_only = false);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Called for every block once its header has been read.
  void OnBlock(std::function<void(const BlockInfo&)> callback);

  // What one call of Decode or Finish did.
  struct Step {
    std::size_t taken = 0;       // bytes taken from the front of the input
    std::optional<Error> error;  // the first fault in stream order (Fact 4)
  };

  // Takes bytes from the front of `input` and appends at most `max_output`
  // bytes of content to `out`. It takes no more input while it holds
  // content not yet handed out, so call it again (with the input not taken,
  // or with none) while input is left or output_pending(). A call returns
  // once it has taken a stream's end mark, so at_stream_end() then tells
  // that the input taken ends one stream and the rest is not yet taken. An
  // error comes once the content before the fault has all been handed out;
  // after an error the decoder is spent.
  Step Decode(std::span<const std::uint8_t> input, Bytes& out,
              std::size_t max_output = kNoOutputLimit);
  // The input has ended: decodes the blocks held and hands out at most
  // `max_output` bytes of content; call it again while output_pending().
  // Its error: the input was empty or ended inside a stream, or a fault in
  // the blocks held.
  std::optional<Error> Finish(Bytes& out, std::size_t max_output);

  // Content decoded and not yet handed out.
  bool output_pending() const;
  // The input taken so far ends exactly after an end mark: the input could
  // end here (every stream read so far is whole and checked).
  bool at_stream_end() const;

  // Takes all of `input` and appends all the content it completes to `out`
  // (Decode without a limit, until the input is taken): `out` grows with
  // what `input` expands to. After an error the decoder is spent.
  std::optional<Error> Write(std::span<const std::uint8_t> input, Bytes& out);
  // Finish without a limit.
  std::optional<Error> Finish(Bytes& out);

  const FrameSummary& summary() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole of `input` as one stream, or the refusal of the options.
Result<Bytes> CompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options = {});

// The content of every stream in `input`, or the first fault found.
Result<Bytes> DecompressFrame(std::span<const std::uint8_t> input,
                              const FrameOptions& options = {});

}  // namespace vli

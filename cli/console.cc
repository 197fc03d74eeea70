#include "console.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "file_io.h"

namespace {

// value's decimal digits appended to `target`, as "%Zd" prints them.
void AppendDecimal(std::string& target, mpz_srcptr value) {
  // mpz_sizeinbase may overstate the digit count by one; room for the sign
  // and the terminating NUL comes on top.
  const std::size_t start = target.size();
  target.resize(start + mpz_sizeinbase(value, 10) + 2);
  mpz_get_str(target.data() + start, 10, value);
  target.resize(start + std::strlen(target.data() + start));
}

}  // namespace

// The printer thread: a queue of pieces of output in program order, each
// either bytes ready to write or a big integer still to convert. Everything
// it shares with the Writer's thread is guarded by `mutex_`; the integers are
// copies, owned by the queue, so the run may change its own at once.
//
// Only the printer thread writes, front to back, so the bytes keep their
// order. Converting is another matter: a thread that waits in Drain has
// nothing else to do, so it converts integers from the back of the queue
// while the printer converts and writes from the front. A piece is converted
// by one thread only: whoever claims it under the lock (kConverting) owns it
// until it is ready, and the printer waits for a front piece that the other
// thread is still converting. A deque keeps the address of every piece but the
// popped one, so a claimed piece stays where it is while the lock is off.
class Writer::Printer {
 public:
  // `failure`: the Writer's own, from before the printer started.
  Printer(int fd, int failure) : fd_(fd), failure_(failure), thread_([this] { Run(); }) {}
  ~Printer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void PushText(std::string text) {
    Piece piece;
    piece.text = std::move(text);
    piece.size = piece.text.size();
    Push(std::move(piece));
  }
  void PushBig(mpz_srcptr value) {
    Piece piece;
    piece.state = State::kWaiting;
    mpz_init_set(piece.value, value);
    piece.size = mpz_size(value) * sizeof(mp_limb_t);
    Push(std::move(piece));
  }
  // Waits until every piece handed over has been written, converting
  // integers the printer has not reached yet in the meantime.
  void Drain() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() || busy_) {
      // From the back, so that the two threads work from opposite ends;
      // never the front, which is the printer's next.
      Piece* job = nullptr;
      for (std::size_t i = queue_.size(); i-- > 1;) {
        if (queue_[i].state == State::kWaiting) {
          job = &queue_[i];
          break;
        }
      }
      if (job == nullptr) {
        changed_.wait(lock);
        continue;
      }
      job->state = State::kConverting;
      lock.unlock();
      Convert(*job);
      lock.lock();
      job->state = State::kReady;
      ++converted_while_draining_;
      changed_.notify_all();
    }
  }
  int failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  std::size_t converted_while_draining() const {
    std::lock_guard lock(mutex_);
    return converted_while_draining_;
  }

 private:
  // kReady: `text` holds the bytes to write (a big integer's digits once
  // converted). kWaiting: a big integer nobody converts yet. kConverting:
  // a big integer one thread converts, outside the lock.
  enum class State { kReady, kWaiting, kConverting };
  struct Piece {
    std::string text;
    State state = State::kReady;
    mpz_t value;
    std::size_t size = 0;  // what it counts towards the queue's limit
  };
  // Bytes and limbs waiting, beyond which the run waits for the printer, so
  // that memory stays bounded when printing is the slower side.
  static constexpr std::size_t kQueueLimit = std::size_t{16} << 20;

  static void Convert(Piece& piece) {
    AppendDecimal(piece.text, piece.value);
    mpz_clear(piece.value);
  }

  void Push(Piece piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kQueueLimit; });
    queued_ += piece.size;
    queue_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
  }

  void Run() {
    while (true) {
      Piece piece;
      int failure = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        busy_ = true;
        Piece& front = queue_.front();
        if (front.state == State::kWaiting) {
          front.state = State::kConverting;
          lock.unlock();
          Convert(front);
          lock.lock();
          front.state = State::kReady;
        }
        // The other thread's, until it is ready.
        changed_.wait(lock, [&front] { return front.state == State::kReady; });
        piece = std::move(front);
        queue_.pop_front();
        queued_ -= piece.size;
        failure = failure_;
      }
      changed_.notify_all();
      WriteAll(fd_, piece.text, failure);
      {
        std::lock_guard lock(mutex_);
        failure_ = failure;
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  const int fd_;
  int failure_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::size_t queued_ = 0;
  std::size_t converted_while_draining_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

Writer::Writer(int fd, bool printer_thread) : fd_(fd) {
  if (fd_ < 0) return;
  buffer_.reserve(kFlushThreshold + kLineRoom);
  printer_allowed_ = printer_thread;
}

Writer::Writer(std::string& capture) : capture_(&capture) {}

Writer::~Writer() {
  Flush();
  printer_.reset();
}

int Writer::failure() const { return printer_ ? printer_->failure() : failure_; }

std::size_t Writer::converted_while_draining() const {
  return printer_ ? printer_->converted_while_draining() : 0;
}

Writer& Writer::Text(std::string_view text) {
  Target().append(text);
  MaybeFlush();
  return *this;
}

Writer& Writer::Char(char c) {
  Target().push_back(c);
  MaybeFlush();
  return *this;
}

Writer& Writer::Bytes(const std::uint8_t* data, std::size_t size) {
  Target().append(reinterpret_cast<const char*>(data), size);
  MaybeFlush();
  return *this;
}

Writer& Writer::Unsigned(std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

Writer& Writer::Signed(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

Writer& Writer::Float(double value) {
  char digits[64];
  int length = std::snprintf(digits, sizeof digits, "%g", value);
  return Text(std::string_view(digits, static_cast<size_t>(length)));
}

Writer& Writer::Big(mpz_srcptr value) {
  const std::size_t limbs = mpz_size(value);
  if (printer_allowed_ && !printer_ && limbs >= kPrinterLimbs) {
    long_limbs_ += limbs;
    // The buffered text goes to the printer first (HandOver), so the order
    // holds across the start.
    if (long_limbs_ >= kPrinterStartLimbs) printer_ = std::make_unique<Printer>(fd_, failure_);
  }
  if (printer_ && limbs >= kPrinterLimbs) {
    // The text before it, then the integer itself, in that order.
    HandOver();
    printer_->PushBig(value);
    return *this;
  }
  AppendDecimal(Target(), value);
  MaybeFlush();
  return *this;
}

void Writer::HandOver() {
  if (capture_ != nullptr) return;
  if (printer_) {
    if (!buffer_.empty()) {
      std::string text;
      text.reserve(kFlushThreshold + kLineRoom);
      text.swap(buffer_);
      printer_->PushText(std::move(text));
    }
    return;
  }
  if (fd_ >= 0) WriteAll(fd_, buffer_, failure_);
  buffer_.clear();
}

void Writer::Flush() {
  HandOver();
  if (printer_) printer_->Drain();
}

void Writer::WriteAll(int fd, std::string_view bytes, int& failure) {
  // After a failure the rest of the output is dropped: a closed or full
  // console stays so.
  if (failure == 0) failure = ::WriteAll(fd, bytes);
}

int Console::Finish(int status) {
  out.Flush();
  if (out.failure() == 0) return status;
  Error(std::string("Error writing standard output: ") + std::strerror(out.failure()));
  return status == 0 ? 1 : status;
}

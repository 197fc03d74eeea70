// The printer thread of a Writer (console.h): a queue of the trace's pieces in
// program order, converted and written on a thread of its own.
#pragma once

#include <gmp.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console.h"

// value's decimal digits appended to `target`, as "%Zd" prints them.
void AppendDecimal(std::string& target, mpz_srcptr value);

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
  ~Printer();

  void PushText(std::string text) {
    Piece piece;
    piece.text = std::move(text);
    piece.size = piece.text.size();
    Push(std::move(piece));
  }
  void PushBig(mpz_srcptr value) {
    Piece piece;
    piece.state = State::kWaiting;
    piece.value = std::make_unique<BigCopy>(value);
    piece.size = mpz_size(value) * sizeof(mp_limb_t);
    Push(std::move(piece));
  }
  // Waits until every piece handed over has been written, converting
  // integers the printer has not reached yet in the meantime.
  void Drain();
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
  // A big integer's own copy, so that the run may change its integer at once.
  class BigCopy {
   public:
    explicit BigCopy(mpz_srcptr value) { mpz_init_set(value_, value); }
    ~BigCopy() { mpz_clear(value_); }
    BigCopy(const BigCopy&) = delete;
    BigCopy& operator=(const BigCopy&) = delete;
    mpz_srcptr get() const { return value_; }

   private:
    mpz_t value_;
  };
  struct Piece {
    std::string text;
    State state = State::kReady;
    std::unique_ptr<BigCopy> value;  // while kWaiting or kConverting
    std::size_t size = 0;            // what it counts towards the queue's limit
  };
  // Bytes and limbs waiting, beyond which the run waits for the printer, so
  // that memory stays bounded when printing is the slower side.
  static constexpr std::size_t kQueueLimit = std::size_t{16} << 20;

  static void Convert(Piece& piece) {
    AppendDecimal(piece.text, piece.value->get());
    piece.value.reset();
  }

  void Push(Piece piece);

  // The printer thread: writes the pieces front to back.
  void Run();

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

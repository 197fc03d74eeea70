#include "printer.h"

#include <cstring>

void AppendDecimal(std::string& target, mpz_srcptr value) {
  // mpz_sizeinbase may overstate the digit count by one; room for the sign
  // and the terminating NUL comes on top.
  const std::size_t start = target.size();
  target.resize(start + mpz_sizeinbase(value, 10) + 2);
  mpz_get_str(target.data() + start, 10, value);
  target.resize(start + std::strlen(target.data() + start));
}

Writer::Printer::~Printer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Writer::Printer::Drain() {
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

void Writer::Printer::Push(Piece piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_ < kQueueLimit; });
  queued_ += piece.size;
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

void Writer::Printer::Run() {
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

// Arithmetics for the tasks of one call that runs on several threads.
//
// An EnumerativeArithmetic keeps scratch values and state between calls, so
// one object serves one task at a time. A task borrows one from the pool for
// its duration: the caller's own first, then forks of it (made when every
// object is out, so there are never more than tasks running at once). The
// forks' records are merged into the caller's when the pool goes.
//
// Fact 1 (same values). Every object of a pool gives the values of the
// caller's arithmetic (Fork makes one of the same kind and options, and the
// values of an arithmetic do not depend on what it computed before), so
// which object serves which task changes nothing a task computes.
//
// Fact 2 (no allocation on return). Returning an object never allocates, so
// a lease's end cannot throw, even when memory has run out: Borrow reserves
// room in the free list for every object before it makes one more (own and
// forks; the free list never holds more), and an allocation that fails there
// fails in Borrow, on the task's side, where RunTasks carries it to the
// caller (task_group.h, Fact 4).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "arithmetic/enumerative_arithmetic.h"

namespace vli {

class ArithmeticPool {
 public:
  explicit ArithmeticPool(EnumerativeArithmetic& own) : own_(own), free_{&own} {}
  ~ArithmeticPool() {
    for (const auto& fork : forks_) own_.Merge(*fork);
  }
  ArithmeticPool(const ArithmeticPool&) = delete;
  ArithmeticPool& operator=(const ArithmeticPool&) = delete;

  // An arithmetic for one task, returned to the pool when the lease ends.
  class Lease {
   public:
    Lease(ArithmeticPool& pool, EnumerativeArithmetic& arithmetic)
        : pool_(pool), arithmetic_(arithmetic) {}
    ~Lease() { pool_.Return(arithmetic_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    EnumerativeArithmetic& operator*() const { return arithmetic_; }
    EnumerativeArithmetic* operator->() const { return &arithmetic_; }

   private:
    ArithmeticPool& pool_;
    EnumerativeArithmetic& arithmetic_;
  };

  Lease Borrow() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) {
      // Fact 2: room for the own object, the forks and the new one.
      free_.reserve(forks_.size() + 2);
      forks_.push_back(own_.Fork());
      return Lease(*this, *forks_.back());
    }
    EnumerativeArithmetic* arithmetic = free_.back();
    free_.pop_back();
    return Lease(*this, *arithmetic);
  }

 private:
  void Return(EnumerativeArithmetic& arithmetic) noexcept {
    const std::lock_guard lock(mutex_);
    free_.push_back(&arithmetic);  // Fact 2: within the capacity
  }

  EnumerativeArithmetic& own_;
  std::mutex mutex_;
  std::vector<EnumerativeArithmetic*> free_;
  std::vector<std::unique_ptr<EnumerativeArithmetic>> forks_;
};

}  // namespace vli

// Items read one after another, each worked on by whichever of the workers
// is free, and written one after another in the order they were read: the
// shape of kavrin-gis's run (GDAL's reader, thinning on all cores, GDAL's
// writer), kept apart from GDAL so that it can be tested alone.
//
// Memory stays bounded: at most `slots` items exist at once, from their read
// to the end of their write; the reader waits for the writer to free a slot.
//
// Failures come out in the order of the items, as if one thread did it all:
// a failed read, work or write stops everything, and RunInOrder throws the
// failure of the earliest item that failed, after every earlier item was
// written. So the error a run reports does not depend on the threads' timing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin::gis {

template <class Item>
struct InOrderSteps {
  // Fills the next item; false when there is none. Called in the caller's
  // thread.
  std::function<bool(Item&)> read;
  // On any worker thread, never on two threads for one item.
  std::function<void(Item&)> work;
  // In one thread at a time, in the order of the reads.
  std::function<void(Item&)> write;
};

// With one worker, or one slot, everything runs in the caller's thread in
// turn: read, work, write. Otherwise `workers` threads work and one more
// writes.
template <class Item>
void RunInOrder(unsigned workers, std::size_t slots, const InOrderSteps<Item>& steps) {
  if (workers <= 1 || slots <= 1) {
    Item item;
    while (steps.read(item)) {
      steps.work(item);
      steps.write(item);
      item = Item();
    }
    return;
  }

  enum class State { Free, Read, Done };
  struct Slot {
    Item item;
    State state = State::Free;
    std::exception_ptr failure;
  };
  std::vector<Slot> ring(slots);
  std::mutex mutex;
  // One for each who waits, so that a change wakes only whom it concerns:
  // the workers for work, the writer for a done item, the reader for a free
  // slot.
  std::condition_variable workReady, itemDone, slotFree;
  std::deque<std::uint64_t> toWork;
  std::uint64_t readCount = 0;  // items read so far; the next has this number
  bool allRead = false;
  bool stop = false;  // a failure was met in order, or the writer failed
  std::exception_ptr failure;  // the one RunInOrder throws

  const auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      workReady.wait(lock, [&] { return stop || !toWork.empty() || allRead; });
      if (stop || toWork.empty()) return;
      const std::uint64_t n = toWork.front();
      toWork.pop_front();
      Slot& slot = ring[n % slots];
      lock.unlock();
      try {
        steps.work(slot.item);
      } catch (...) {
        slot.failure = std::current_exception();
      }
      lock.lock();
      slot.state = State::Done;
      itemDone.notify_one();
    }
  };

  const auto writer = [&] {
    for (std::uint64_t next = 0;; ++next) {
      Slot& slot = ring[next % slots];
      {
        std::unique_lock lock(mutex);
        itemDone.wait(lock, [&] { return stop || slot.state == State::Done || (allRead && next == readCount); });
        if (stop || slot.state != State::Done) return;
      }
      std::exception_ptr failed = slot.failure;
      if (!failed) {
        try {
          steps.write(slot.item);
        } catch (...) {
          failed = std::current_exception();
        }
      }
      std::lock_guard lock(mutex);
      slot.item = Item();
      slot.failure = nullptr;
      slot.state = State::Free;
      if (failed) {
        failure = failed;
        stop = true;
        workReady.notify_all();
      }
      slotFree.notify_one();
      if (failed) return;
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(writer);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(worker);

  for (;;) {
    Slot* slot;
    {
      std::unique_lock lock(mutex);
      slot = &ring[readCount % slots];
      slotFree.wait(lock, [&] { return stop || slot->state == State::Free; });
      if (stop) break;
    }
    bool more = false;
    std::exception_ptr failed;
    try {
      more = steps.read(slot->item);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (failed) {
      // In its place in the order: the items before it are written first.
      slot->failure = failed;
      slot->state = State::Done;
      ++readCount;
      allRead = true;
    } else if (more) {
      slot->state = State::Read;
      toWork.push_back(readCount++);
      workReady.notify_one();
    } else {
      slot->item = Item();
      allRead = true;
    }
    if (allRead) {
      workReady.notify_all();
      itemDone.notify_one();
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kavrin::gis

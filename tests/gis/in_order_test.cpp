// RunInOrder: every item written once, in the order read, with any number
// of workers; never more items alive than slots; the earliest failure in
// the order is the one thrown, whichever thread met a failure first.
#include "gis/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::gis {
namespace {

// An item counts how many of its kind are alive, so that the bound can be
// seen.
struct Counted {
  static std::atomic<int> alive, most;
  int number = -1;
  int worked = -1;
  Counted() = default;
  Counted& operator=(Counted&& other) noexcept {
    Release();
    number = other.number;
    worked = other.worked;
    other.number = -1;
    return *this;
  }
  ~Counted() { Release(); }
  void Take(int n) {
    number = n;
    const int now = ++alive;
    for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
    }
  }
  void Release() {
    if (number >= 0) --alive;
    number = -1;
  }
};
std::atomic<int> Counted::alive = 0, Counted::most = 0;

struct Shape {
  const char* name;
  unsigned workers;
  std::size_t slots;
};

const Shape kShapes[] = {
    {"one thread does it all", 1, 8},
    {"one slot does it all in one thread", 8, 1},
    {"two workers, two slots", 2, 2},
    {"more workers than slots", 8, 3},
    {"many slots", 4, 64},
};

TEST(InOrderTest, WritesEveryItemOnceInTheOrderRead) {
  for (const Shape& shape : kShapes) {
    Counted::alive = 0;
    Counted::most = 0;
    const int count = 500;
    int next = 0;
    std::vector<int> written;
    InOrderSteps<Counted> steps;
    steps.read = [&](Counted& item) {
      if (next == count) return false;
      item.Take(next++);
      return true;
    };
    // Uneven work, so that items finish out of order.
    steps.work = [&](Counted& item) {
      volatile int spin = 0;
      for (int i = 0; i < (item.number % 7) * 1000; ++i) spin = spin + 1;
      item.worked = item.number * 2;
    };
    steps.write = [&](Counted& item) {
      EXPECT_EQ(item.worked, item.number * 2) << shape.name << ": written before it was worked on";
      written.push_back(item.number);
    };
    RunInOrder(shape.workers, shape.slots, steps);
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(written, expected) << shape.name;
    EXPECT_LE(Counted::most.load(), static_cast<int>(std::max<std::size_t>(shape.slots, 1))) << shape.name;
    EXPECT_EQ(Counted::alive.load(), 0) << shape.name;
  }
}

// Item `late` fails only after item `early` has, on another thread; still
// the failure of `late`, the earlier item, comes out, once every item before
// it is written.
TEST(InOrderTest, TheEarliestFailureInTheOrderIsThrown) {
  struct Case {
    const char* name;
    const char* step;  // where item 3 fails
  };
  for (const Case c : {Case{"a work that fails", "work"}, Case{"a write that fails", "write"},
                       Case{"a read that fails", "read"}}) {
    std::mutex mutex;
    std::condition_variable changed;
    bool laterFailed = false;
    int next = 0;
    std::vector<int> written;
    InOrderSteps<Counted> steps;
    const std::string step = c.step;
    steps.read = [&](Counted& item) {
      if (next == 3 && step == "read") throw std::runtime_error("item 3");
      if (next == 20) return false;
      item.Take(next++);
      return true;
    };
    steps.work = [&](Counted& item) {
      if (item.number == 7) {
        std::lock_guard lock(mutex);
        laterFailed = true;
        changed.notify_all();
        throw std::runtime_error("item 7");
      }
      if (item.number == 3 && step == "work") {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return laterFailed; });
        throw std::runtime_error("item 3");
      }
    };
    steps.write = [&](Counted& item) {
      if (item.number == 3 && step == "write") throw std::runtime_error("item 3");
      written.push_back(item.number);
    };
    try {
      RunInOrder(4, 16, steps);
      ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item 3") << c.name;
    }
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2})) << c.name;
  }
}

}  // namespace
}  // namespace kavrin::gis

// A break that is pending from the given look at the break flag on: the
// Console looks once per write and once per mark.
#pragma once

#include "host/break_signal.h"

namespace kavrin {

class BreakAtLook : public BreakSignal {
 public:
  explicit BreakAtLook(int look) : left_(look) {}
  bool Pending() override { return --left_ <= 0; }

 private:
  int left_;
};

}  // namespace kavrin

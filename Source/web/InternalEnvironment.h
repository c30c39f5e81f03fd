// Base of the built-in environments ("r", "t", ...), which every list of environments leaves out.
#pragma once

#include "web/Environment.h"

class TInternalEnvironment : public TEnvironment {
 public:
  bool IsInternal() const override { return true; }
};

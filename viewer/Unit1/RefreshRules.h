#pragma once
// The rules of the 500 ms refresh that need no window.

#include <string>

#include "platform/core/Pascal.h"
#include "platform/graphics/Graphic.h"

// Which arrange commands fit a work area of that height: n per column need n units.
struct TArrangeFits {
  bool Five = false, Four = false, Three = false, Two = false;
};
TArrangeFits ArrangeFitsFor(Integer workAreaHeight, Integer unit);
// The colour the fill-colour dialog writes into the work colour file (0 for what is missing).
TColor ReadWorkColour(const std::string& path);

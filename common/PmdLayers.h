#pragma once
// The layer table of a print-manager document: 103 slots of the page's layers, positions and sizes
// scaled to the preview.

#include <array>

#include "platform/core/Pascal.h"

namespace pmd {
inline constexpr int kLayerSlots = 103;
}  // namespace pmd

struct TPmdLayer {
  Integer Existence = 0, LayerType = 0, X = 0, Y = 0, Width = 0, Height = 0, Position = 0, ContentType = 0,
          MetaData = 0, PngFlag = 0, GifFlag = 0;
  friend bool operator==(const TPmdLayer&, const TPmdLayer&) = default;
};
using TPmdLayers = std::array<TPmdLayer, pmd::kLayerSlots>;

/*
 * Reduces a 24-bit picture to 8-bit palette indices. ApplyColorReduction reads rows through a
 * TDIBReader, fetches or computes a palette, and pairs it with a lookup that gives both an index
 * and the colour stored for it. A dither engine asks the lookup about each pixel; the diffusing
 * engines add the difference between wanted and returned colour to pixels still to come. The
 * engine owns the scan position, so the caller feeds it pixels until its column leaves the row and
 * then calls AdvanceLine. The indices land in a bitmap that TDIBWriter builds on the side and
 * hands to the target at the end.
 */
#include "imaging/GIFImage/GIFColorReduction.h"

#include <algorithm>
#include <cstring>
#include <new>

// --- row access ---------------------------------------------------------------------------------------

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat) : TDIB(bitmap, pixelFormat) {
  bitmap.SetPixelFormat(pixelFormat);
}

Byte* TDIBReader::RowPointer(Integer row) { return bitmap_.ScanLine(row); }

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, Integer width, Integer height,
                       HPALETTE palette)
    : TDIB(bitmap, pixelFormat), width_(width), height_(height), palette_(palette) {
  if (pixelFormat != pf8bit && pixelFormat != pf24bit) RaiseGIFError(gifmsg::kUnsupportedPixelFormat);
  if (width <= 0 || height <= 0) RaiseGIFError(gifmsg::kInvalidDimensions);
}

// Exceptions stop here because one leaving a destructor would end the program. A caller that wants
// to see a failed hand-over has to call UpdateBitmap itself.
TDIBWriter::~TDIBWriter() {
  try {
    UpdateBitmap();
  } catch (...) {
    // Only reached while another exception unwinds; the bitmap is being discarded then.
  }
}

// Runs once, on the first row access, so palette_ is only borrowed and must stay valid until then.
// A failure leaves allocated_ false, which makes UpdateBitmap a no-op and the target keeps what it
// had.
void TDIBWriter::AllocateDIB() {
  if (allocated_) return;
  if (pixelFormat_ == pf8bit) {
    // The colour table has the palette's entries, as a DIB made from that palette does.
    std::vector<TPaletteEntry> entries(256);
    // Without a palette n is 0 and the table becomes 256 black entries; a 16-colour palette gives
    // a table of exactly 16.
    const Cardinal n = palette_ ? GetPaletteEntries(palette_, 0, 256, entries.data()) : 0;
    colorTable_.assign(n > 0 ? n : 256, TRGBQuad{});
    for (Cardinal i = 0; i < n; ++i) colorTable_[i] = PaletteEntryToQuad(entries[i]);
  }
  try {
    // Built as a bitmap of its own that the target takes over at the end: the rows are written once.
    built_.SetPixelFormat(pixelFormat_);
    built_.SetSize(width_, height_);
    if (pixelFormat_ == pf8bit) built_.SetColorTable(colorTable_);
  } catch (const std::exception&) {
    built_.SetSize(0, 0);
    colorTable_.clear();
    throw EOutOfMemory(gifmsg::kDIBAlloc);
  }
  allocated_ = true;
}

// allocated_ is never reset, so one writer builds at most one DIB, and an empty one is reported
// instead of being rebuilt.
Byte* TDIBWriter::RowPointer(Integer row) {
  if (!allocated_) AllocateDIB();
  if (built_.Empty()) RaiseGIFError(gifmsg::kNoDIB);
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return built_.ScanLine(row);
}

void TDIBWriter::UpdateBitmap() {
  // When no row was ever requested there is nothing to hand over, and the target is left
  // untouched.
  if (!allocated_ || built_.Empty()) return;
  bitmap_.Adopt(built_);
}

// --- lookups ------------------------------------------------------------------------------------------

TFastColorLookup::TFastColorLookup(HPALETTE palette) : TColorLookup(0), cache_(32768, 0xFFFF) {
  // GetPaletteEntries returns how many entries it copied, so the second resize trims the buffer to
  // the real palette size. A null palette leaves no entries and Colors() at 0; MatchColor must not
  // be called then.
  if (palette) {
    entries_.resize(256);
    entries_.resize(GetPaletteEntries(palette, 0, 256, entries_.data()));
  }
  colors_ = static_cast<Integer>(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TPaletteEntry& e = entries_[i];
    // The cell number packs the top five bits of blue, green and red, 32 * 32 * 32 = 32768 cells.
    // Pure red (255, 0, 0) falls in cell 31, pure blue in 31 * 1024 = 31744.
    Word& cell = cache_[(e.peBlue >> 3) * 1024 + (e.peGreen >> 3) * 32 + (e.peRed >> 3)];
    // The first entry keeps the cell, so of duplicate or nearly equal palette colours the lowest
    // index is used. Indices stay below 256 and cannot collide with the 0xFFFF marker.
    if (cell == 0xFFFF) cell = static_cast<Word>(i);
  }
}

// Answers from the cache and searches the palette only for a cell seen for the first time. The
// answer then holds for all 8 * 8 * 8 colours of that cell, so it depends on which of them was
// asked for first.
Integer TFastColorLookup::MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  Word& cell = cache_[(b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3)];
  if (cell == 0xFFFF) {
    // The largest possible distance is 3 * 255 = 765, so the first entry always beats this start
    // value. The strict comparison below lets the lower index win a tie.
    Integer best = 0, bestDistance = 0x30000;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const TPaletteEntry& e = entries_[i];
      const Integer d = std::abs(e.peRed - r) + std::abs(e.peGreen - g) + std::abs(e.peBlue - b);
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<Integer>(i);
      }
    }
    cell = static_cast<Word>(best);
  }
  const TPaletteEntry& e = entries_[cell];
  outR = e.peRed;
  outG = e.peGreen;
  outB = e.peBlue;
  return cell;
}

// Computes the index instead of searching, so the palette must hold the 6x6x6 cube with blue
// varying fastest and red slowest. A channel value of 47 gives level 0 and 48 gives level 1, which
// is 51; 255 gives (255 + 3) / 51 = 5, so the index never exceeds 215.
Integer TNetscapeColorLookup::MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  const Integer lr = (r + 3) / 51, lg = (g + 3) / 51, lb = (b + 3) / 51;
  outR = static_cast<Byte>(lr * 51);
  outG = static_cast<Byte>(lg * 51);
  outB = static_cast<Byte>(lb * 51);
  return 36 * lr + 6 * lg + lb;
}

// The weights add up to 256, so the shift by 8 maps white to exactly 255. The grey value doubles
// as the index, which works because entry i of Gray256Palette is grey i.
Integer TGrayScaleLookup::MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  const Integer grey = (77 * r + 150 * g + 29 * b) >> 8;
  outR = outG = outB = static_cast<Byte>(grey);
  return grey;
}

Integer TMonochromeLookup::MatchColor(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  // Same weights as the grey lookup, but without the shift. A uniform grey of 127 sums to 32512
  // and turns black, 128 sums to 32768 and turns white. The results 0 and 1 match the entry order
  // of MonochromePalette.
  if (77 * r + 150 * g + 29 * b < 32513) {
    outR = outG = outB = 0;
    return 0;
  }
  outR = outG = outB = 255;
  return 1;
}

// --- engines ------------------------------------------------------------------------------------------

TDitherEngine::TDitherEngine(Integer width, TColorLookup& lookup) : lookup_(lookup), width_(width) {}

Integer TDitherEngine::DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  const Integer index = lookup_.MatchColor(r, g, b, outR, outG, outB);
  AdvanceColumn();
  return index;
}

// Reverses the scan. With a width of 4, a rightward row ends with column_ at 4 and the next starts
// at 3 going left; that one ends at -1 and the next starts at 0 again.
void TDitherEngine::AdvanceLine() {
  direction_ = -direction_;
  column_ = direction_ == 1 ? 0 : width_ - 1;
}

namespace {
inline Byte ClampByte(Integer v) { return static_cast<Byte>(std::clamp(v, 0, 255)); }
}  // namespace

TFloydSteinbergDitherer::TFloydSteinbergDitherer(Integer width, TColorLookup& lookup)
    : TDitherEngine(width, lookup) {
  // position_ runs from 0 to width on a rightward row and from width + 1 down to 1 on a leftward
  // one, counting the final store in AdvanceLine, hence the two extra entries.
  for (auto& e : errors_) e.assign(static_cast<size_t>(std::max(width, 0)) + 2, 0);
}

Integer TFloydSteinbergDitherer::DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  const Byte in[3] = {r, g, b};
  Byte v[3];
  // Stored errors are in sixteenths, and the 8 rounds the division. A carry of 70, left by an
  // error of 10, adds (70 + 8) / 16 = 4 to the next pixel if nothing else is stored there.
  for (int c = 0; c < 3; ++c) v[c] = ClampByte(in[c] + (errors_[c][position_] + carry_[c] + 8) / 16);
  const Integer index = lookup_.MatchColor(v[0], v[1], v[2], outR, outG, outB);
  AdvanceColumn();
  const Byte out[3] = {outR, outG, outB};
  for (int c = 0; c < 3; ++c) {
    // The error is measured from the clamped value, so whatever the clamp cut off is dropped and
    // cannot build up along the row.
    const Integer e = v[c] - out[c];
    if (e != 0) {
      // The error is split into 3, 5, 1 and 7 sixteenths, kept as whole multiples so that rounding
      // happens only when they are read. The order of the assignments matters: belowPrev_ and
      // below_ are each read before they are overwritten.
      errors_[c][position_] = belowPrev_[c] + 3 * e;
      belowPrev_[c] = below_[c] + 5 * e;
      below_[c] = e;
      carry_[c] = 7 * e;
    } else {
      carry_[c] = 0;
    }
  }
  position_ += direction_;
  return index;
}

void TFloydSteinbergDitherer::AdvanceLine() {
  for (int c = 0; c < 3; ++c) {
    // belowPrev_ still holds a share that no later pixel of this row would store, so it is written
    // out before the accumulators are cleared. Clearing them keeps the end of one row from leaking
    // into the start of the next.
    errors_[c][position_] = belowPrev_[c];
    carry_[c] = below_[c] = belowPrev_[c] = 0;
  }
  // The base call has to come first, since it flips direction_, which the next line uses to choose
  // the starting end.
  TDitherEngine::AdvanceLine();
  position_ = direction_ == 1 ? 0 : width_ + 1;
}

// rows must exceed the largest Row in the weights, and margin must be at least the largest
// absolute Offset. The margin takes errors pushed past either edge, so DitherPixel needs no bounds
// test. The weight tables below each add up to their divisor, so the whole error is passed on.
TMultiRowDitherer::TMultiRowDitherer(Integer width, TColorLookup& lookup, Integer rows, Integer margin,
                                     Integer divisor, std::vector<Weight> weights)
    : TDitherEngine(width, lookup),
      rows_(rows),
      margin_(margin),
      divisor_(divisor),
      weights_(std::move(weights)) {
  buffers_.assign(static_cast<size_t>(rows * 3),
                  std::vector<Integer>(static_cast<size_t>(std::max(width, 0) + 2 * margin), 0));
}

Integer TMultiRowDitherer::DitherPixel(Byte r, Byte g, Byte b, Byte& outR, Byte& outG, Byte& outB) {
  // Saved now because AdvanceColumn moves column_ before the error is spread.
  const Integer column = column_;
  const Byte in[3] = {r, g, b};
  Byte v[3];
  for (int c = 0; c < 3; ++c) {
    // The first three buffers belong to the current row, one per channel. Sums are kept undivided
    // until the pixel is reached: with divisor 42, an error of 10 and a weight of 8 leave 80,
    // which adds (80 + 21) / 42 = 2.
    const Integer sum = buffers_[static_cast<size_t>(c)][static_cast<size_t>(column + margin_)];
    v[c] = ClampByte(in[c] + (sum + divisor_ / 2) / divisor_);
  }
  const Integer index = lookup_.MatchColor(v[0], v[1], v[2], outR, outG, outB);
  AdvanceColumn();
  const Byte out[3] = {outR, outG, outB};
  for (int c = 0; c < 3; ++c) {
    const Integer e = v[c] - out[c];
    if (e == 0) continue;
    for (const Weight& w : weights_) {
      // Offsets are written for a rightward scan, and multiplying by direction_ mirrors them on
      // leftward rows. Without that, errors for the current row would go to pixels already done.
      const Integer at = column + margin_ + w.Offset * direction_;
      buffers_[static_cast<size_t>(w.Row * 3 + c)][static_cast<size_t>(at)] += e * w.Value;
    }
  }
  return index;
}

// Uses the buffers as a ring of rows: the finished row is zeroed and moved to the back, where it
// becomes the farthest row ahead, and the next row moves to the front. Zeroing must come before
// the rotation, while the finished row is still in front.
void TMultiRowDitherer::AdvanceLine() {
  for (int c = 0; c < 3; ++c)
    std::fill(buffers_[static_cast<size_t>(c)].begin(), buffers_[static_cast<size_t>(c)].end(), 0);
  std::rotate(buffers_.begin(), buffers_.begin() + 3, buffers_.end());
  TDitherEngine::AdvanceLine();
}

TStuckiDitherer::TStuckiDitherer(Integer width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 42,
                    {{0, 1, 8},
                     {0, 2, 4},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 8},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -2, 1},
                     {2, -1, 2},
                     {2, 0, 4},
                     {2, 1, 2},
                     {2, 2, 1}}) {}

TSierraDitherer::TSierraDitherer(Integer width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 32,
                    {{0, 1, 5},
                     {0, 2, 3},
                     {1, -2, 2},
                     {1, -1, 4},
                     {1, 0, 5},
                     {1, 1, 4},
                     {1, 2, 2},
                     {2, -1, 2},
                     {2, 0, 3},
                     {2, 1, 2}}) {}

TJaJuNiDitherer::TJaJuNiDitherer(Integer width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 48,
                    {{0, 1, 7},
                     {0, 2, 5},
                     {1, -2, 3},
                     {1, -1, 5},
                     {1, 0, 7},
                     {1, 1, 5},
                     {1, 2, 3},
                     {2, -2, 1},
                     {2, -1, 3},
                     {2, 0, 5},
                     {2, 1, 3},
                     {2, 2, 1}}) {}

TSteveArcheDitherer::TSteveArcheDitherer(Integer width, TColorLookup& lookup)
    : TMultiRowDitherer(width, lookup, 4, 3, 200,
                        {{0, 2, 32},
                         {1, -3, 12},
                         {1, -1, 26},
                         {1, 1, 30},
                         {1, 3, 16},
                         {2, -2, 12},
                         {2, 0, 26},
                         {2, 2, 12},
                         {3, -3, 5},
                         {3, -1, 12},
                         {3, 1, 12},
                         {3, 3, 5}}) {}

TBurkesDitherer::TBurkesDitherer(Integer width, TColorLookup& lookup)
    : TMultiRowDitherer(width, lookup, 2, 2, 32,
                        {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {}

// --- palettes -----------------------------------------------------------------------------------------

HPALETTE Gray256Palette() {
  std::vector<TPaletteEntry> e(256);
  for (int i = 0; i < 256; ++i)
    e[static_cast<size_t>(i)] = {static_cast<Byte>(i), static_cast<Byte>(i), static_cast<Byte>(i), 4};
  return CreatePalette(e);
}

// Black must stay entry 0 and white entry 1, because TMonochromeLookup returns these indices
// without looking at the palette.
HPALETTE MonochromePalette() { return CreatePalette({{0, 0, 0, 4}, {255, 255, 255, 4}}); }

HPALETTE FourGrayPalette() {
  return CreatePalette(
      {{0x00, 0x00, 0x00, 4}, {0x80, 0x80, 0x80, 4}, {0xC0, 0xC0, 0xC0, 4}, {0xFF, 0xFF, 0xFF, 4}});
}

HPALETTE ScreenHalftonePalette() { return CreateHalftonePalette(); }

// --- octree -------------------------------------------------------------------------------------------

namespace {

// Octree over the bits of the colours: each level splits on one bit of red, green and blue,
// highest bit first, and the leaves sum the pixels that reach them. Whenever there are more leaves
// than maxColors_, the deepest inner nodes are folded into leaves, so memory stays bounded while
// pixels stream in.
class TColorQuantizer {
 public:
  TColorQuantizer(Integer maxColors, Integer colorBits)
      : maxColors_(std::max(maxColors, 1)), colorBits_(std::clamp(colorBits, 1, 8)), reducible_(9) {
    root_ = NewNode(0);
  }

  void InsertColor(Byte r, Byte g, Byte b) {
    Integer node = root_;
    Integer depth = 0;
    for (;;) {
      Node& n = nodes_[static_cast<size_t>(node)];
      // A leaf may sit above full depth once its subtree was folded; later colours of that region
      // stop here and join its sums.
      if (n.Leaf) {
        ++n.Count;
        n.Red += r;
        n.Green += g;
        n.Blue += b;
        break;
      }
      const int shift = 7 - depth;
      // The three bits form the child number, red highest. At the root (255, 0, 0) goes to child 4
      // and (255, 255, 255) to child 7.
      const int child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      Integer next = n.Children[child];
      if (next < 0) {
        // NewNode can grow nodes_ and so invalidate the reference n, which is why the parent is
        // looked up again by index on the next line.
        next = NewNode(depth + 1);
        nodes_[static_cast<size_t>(node)].Children[child] = next;
      }
      node = next;
      ++depth;
    }
    while (leaves_ > maxColors_) MergeDeepest();
  }

  std::vector<TPaletteEntry> GetColorTable() const {
    std::vector<TPaletteEntry> out;
    Collect(root_, out);
    return out;
  }

 private:
  // Children are indices into nodes_, with -1 for none, because pointers would break when the
  // vector grows. The 64-bit sums leave room for very large pictures.
  struct Node {
    bool Leaf = false;
    UInt64 Count = 0, Red = 0, Green = 0, Blue = 0;
    Integer Children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  };

  Integer NewNode(Integer depth) {
    Integer index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      // A recycled slot still holds its old sums and flags and has to be reset.
      nodes_[static_cast<size_t>(index)] = Node{};
    } else {
      index = static_cast<Integer>(nodes_.size());
      nodes_.emplace_back();
    }
    if (depth >= colorBits_) {
      nodes_[static_cast<size_t>(index)].Leaf = true;
      ++leaves_;
    } else {
      // Only inner nodes are listed, by depth, so MergeDeepest can find one to fold without
      // walking the tree.
      reducible_[static_cast<size_t>(depth)].push_back(index);
    }
    return index;
  }

  // Folds the most recently listed inner node of the deepest level that has any. As no deeper
  // inner nodes exist, all its children are leaves, so they can be freed without searching the
  // lists.
  void MergeDeepest() {
    Integer depth = colorBits_ - 1;
    while (depth > 0 && reducible_[static_cast<size_t>(depth)].empty()) --depth;
    auto& list = reducible_[static_cast<size_t>(depth)];
    if (list.empty()) {
      leaves_ = maxColors_;  // nothing left to fold
      return;
    }
    const Integer index = list.back();
    list.pop_back();
    Node& n = nodes_[static_cast<size_t>(index)];
    Integer children = 0;
    for (Integer& c : n.Children) {
      if (c < 0) continue;
      const Node& child = nodes_[static_cast<size_t>(c)];
      n.Count += child.Count;
      n.Red += child.Red;
      n.Green += child.Green;
      n.Blue += child.Blue;
      free_.push_back(c);
      c = -1;
      ++children;
    }
    n.Leaf = true;
    // The children vanish and their parent becomes a leaf: three children lower the count by 2, a
    // single child by 0. That is why InsertColor repeats the fold in a loop.
    leaves_ -= children - 1;
  }

  void Collect(Integer index, std::vector<TPaletteEntry>& out) const {
    const Node& n = nodes_[static_cast<size_t>(index)];
    if (n.Leaf) {
      if (n.Count == 0)
        out.push_back({0, 0, 0, 0});
      else
        out.push_back({static_cast<Byte>(n.Red / n.Count), static_cast<Byte>(n.Green / n.Count),
                       static_cast<Byte>(n.Blue / n.Count), 0});
      return;
    }
    // Visiting the children in order makes the palette order depend on the tree alone, not on how
    // often a colour occurs.
    for (Integer c : n.Children)
      if (c >= 0) Collect(c, out);
  }

  Integer maxColors_, colorBits_;
  std::vector<Node> nodes_;
  std::vector<Integer> free_;
  std::vector<std::vector<Integer>> reducible_;
  Integer root_ = 0;
  Integer leaves_ = 0;
};

}  // namespace

HPALETTE BuildOctreePalette(TDIBReader& reader, Integer colors, Integer colorBits, bool withSystemColors) {
  // 236 computed colours and the 20 system colours fill a palette of 256; colors is ignored in
  // that case.
  const Integer wanted = withSystemColors ? 236 : std::clamp(colors, 1, 256);
  TColorQuantizer q(wanted, colorBits);
  TBitmap& bitmap = reader.Bitmap();
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const Byte* row = reader.RowPointer(y);
    // The reader must have been opened as pf24bit, where each pixel is three bytes in the order
    // blue, green, red.
    for (Integer x = 0; x < bitmap.Width(); ++x) q.InsertColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  std::vector<TPaletteEntry> table = q.GetColorTable();
  // The palette always has the requested size; colours the picture lacks stay black.
  table.resize(static_cast<size_t>(wanted), TPaletteEntry{});
  if (!withSystemColors) return CreatePalette(table);
  std::vector<TPaletteEntry> system(20);
  GetPaletteEntries(StockDefaultPalette(), 0, 20, system.data());
  // The system colours take entries 0 to 9 and 246 to 255, with the computed ones between them,
  // which is where Windows keeps its static colours in the system palette.
  std::vector<TPaletteEntry> full(system.begin(), system.begin() + 10);
  full.insert(full.end(), table.begin(), table.end());
  full.insert(full.end(), system.begin() + 10, system.end());
  return CreatePalette(full);
}

HPALETTE BuildOctreePaletteForBitmap(TBitmap& bitmap, Integer colors, Integer colorBits,
                                     bool withSystemColors) {
  TDIBReader reader(bitmap, pf24bit);
  return BuildOctreePalette(reader, colors, colorBits, withSystemColors);
}

// --- the combination ----------------------------------------------------------------------------------

std::unique_ptr<TBitmap> ApplyColorReduction(TBitmap& bitmap, TGIFColorReduction method,
                                             TGIFDitherMode dither, HPALETTE palette, Integer bits) {
  auto result = std::make_unique<TBitmap>();
  // No reader is created on this path, so here the source bitmap keeps its pixel format.
  if (method == gcrNone) {
    result->Assign(&bitmap);
    result->SetPixelFormat(pf24bit);
    return result;
  }
  if (Int64{bitmap.Width()} * bitmap.Height() > 500000) result->SetPixelFormat(pf1bit);
  TDIBReader reader(bitmap, pf24bit);
  if (method > gcrPalette) return result;

  TPaletteHandle pal;
  switch (method) {
    case gcrSystem20:
      // The stock palette is copied, as is the caller's palette below, so that pal holds a handle
      // of its own.
      pal.reset(CopyPalette(StockDefaultPalette()));
      break;
    case gcrHalftone:
      pal.reset(ScreenHalftonePalette());
      break;
    case gcrGray4:
      pal.reset(FourGrayPalette());
      break;
    case gcrMonochrome:
      pal.reset(MonochromePalette());
      break;
    case gcrGray256:
      pal.reset(Gray256Palette());
      break;
    case gcr216Colors:
      pal.reset(Create6x6x6Palette());
      break;
    case gcrQuantize:
      // bits is the wanted index width: 4 gives 16 colours, and values outside 1 to 8 are clamped,
      // so 0 gives 2 colours and 12 gives 256.
      pal.reset(BuildOctreePalette(reader, 1 << std::clamp(bits, 1, 8), 8, false));
      break;
    case gcrQuantizeSystem:
      pal.reset(BuildOctreePaletteForBitmap(bitmap, 256, 8, true));
      break;
    case gcrPalette:
      pal.reset(CopyPalette(palette));
      break;
    default:
      break;
  }

  std::unique_ptr<TColorLookup> lookup;
  // The three computed lookups fit only the palettes chosen for the same methods above, so both
  // switches must change together. The others search whatever palette pal holds.
  switch (method) {
    case gcrMonochrome:
      lookup = std::make_unique<TMonochromeLookup>();
      break;
    case gcrGray256:
      lookup = std::make_unique<TGrayScaleLookup>();
      break;
    case gcr216Colors:
      lookup = std::make_unique<TNetscapeColorLookup>();
      break;
    default:
      lookup = std::make_unique<TFastColorLookup>(pal.get());
      break;
  }
  // An empty palette has to be caught before dithering, because TFastColorLookup would then index
  // an empty table.
  if (lookup->Colors() == 0) return result;

  const Integer width = bitmap.Width(), height = bitmap.Height();
  // The engine keeps a reference to the lookup, so lookup is declared first and destroyed later.
  std::unique_ptr<TDitherEngine> engine;
  switch (dither) {
    case gdmNearest:
      engine = std::make_unique<TDitherEngine>(width, *lookup);
      break;
    case gdmFloydSteinberg:
      engine = std::make_unique<TFloydSteinbergDitherer>(width, *lookup);
      break;
    case gdmStucki:
      engine = std::make_unique<TStuckiDitherer>(width, *lookup);
      break;
    case gdmSierra:
      engine = std::make_unique<TSierraDitherer>(width, *lookup);
      break;
    case gdmJaJuNi:
      engine = std::make_unique<TJaJuNiDitherer>(width, *lookup);
      break;
    case gdmSteveArche:
      engine = std::make_unique<TSteveArcheDitherer>(width, *lookup);
      break;
    case gdmBurkes:
      engine = std::make_unique<TBurkesDitherer>(width, *lookup);
      break;
    default:
      return result;
  }
  // TDIBWriter rejects sizes that are not positive, so an empty picture returns before one is
  // created.
  if (width <= 0 || height <= 0) return result;

  TDIBWriter writer(*result, pf8bit, width, height, pal.get());
  for (Integer y = 0; y < height; ++y) {
    const Byte* src = reader.RowPointer(y);
    Byte* dst = writer.RowPointer(y);
    while (engine->Column() >= 0 && engine->Column() < width) {
      // DitherPixel advances the engine's column, so the target position is taken before the call.
      const Integer x = engine->Column();
      Byte r, g, b;
      dst[x] = static_cast<Byte>(engine->DitherPixel(src[3 * x + 2], src[3 * x + 1], src[3 * x], r, g, b));
    }
    engine->AdvanceLine();
  }
  // Called explicitly so that a failure reaches the caller; the destructor would swallow it.
  writer.UpdateBitmap();
  return result;
}

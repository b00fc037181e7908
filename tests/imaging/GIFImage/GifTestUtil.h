#pragma once
// A small concrete image over TGIFImageBase for the tests: whole-stream load and save, a palette from
// the global table, and a record of the warnings it was sent.

#include <string>
#include <vector>

#include "imaging/GIFImage/GIFColorReduction.h"
#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImageBase.h"
#include "imaging/GIFImage/GIFLZW.h"
#include "imaging/GIFImage/GIFSubImage.h"

namespace giftest {

using Bytes = std::vector<Byte>;

class TestImage : public TGIFImageBase {
 public:
  TestImage() {
    OnGIFWarning = [this](TObject*, Byte, const std::string& m) { warnings.push_back(m); };
  }

  std::vector<std::string> warnings;

  void Draw(TCanvas& canvas, const TRect& rect) override {
    if (Frames().GetItemCount() > 0)
      Frames().GetFrame(0)->PaintFrame(canvas, rect, (DrawOptions & gpoTransparent) != 0,
                                       (DrawOptions & gpoTile) != 0);
  }
  void SetWidth(Integer v) override { Header().SetWidth(v); }
  void SetHeight(Integer v) override { Header().SetHeight(v); }
  void LoadFromStream(TStream& s) override {
    Header().ReadFromStream(s);
    Frames().ReadFromStream(s, this);
    TGIFTrailer trailer(this);
    trailer.ReadFromStream(s);
  }
  void SaveToStream(TStream& s) override {
    Header().WriteToStream(s);
    Frames().WriteToStream(s);
    TGIFTrailer trailer(this);
    trailer.WriteToStream(s);
  }
  void Load(const Bytes& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), static_cast<Int64>(bytes.size()));
    LoadFromStream(s);
  }
  Bytes Save() {
    TMemoryStream s;
    SaveToStream(s);
    return Bytes(s.Memory(), s.Memory() + s.Size());
  }
};

inline Bytes ToBytes(TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

inline void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<Byte>(b));
}

// "GIF89a", a logical screen of w x h and a global table of 2^bits grey entries (none for bits 0).
inline Bytes Header(int w, int h, int bits) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Append(b, {w & 255, w >> 8, h & 255, h >> 8, bits ? 0x80 | (bits - 1) : 0, 0, 0});
  for (int i = 0; bits && i < (1 << bits); ++i) Append(b, {i * 255 / ((1 << bits) - 1), i, 0});
  return b;
}

// A frame at (0, 0) of w x h without a local table whose pixels encode as given.
inline void Frame(Bytes& out, int w, int h, const Bytes& pixels, int bits, bool interlaced = false) {
  Append(out, {',', 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, interlaced ? 0x40 : 0});
  TMemoryStream s;
  TLZWEncoder().Encode(s, bits, 1 << bits, pixels.data(), interlaced, h, w);
  const Bytes data = ToBytes(s);
  out.insert(out.end(), data.begin(), data.end());
}

// The frame's code stream, as EncodeFramePixels writes it.
inline Bytes Encode(const Bytes& pixels, int w, int h, int bits, bool interlaced = false, bool rle = false) {
  TMemoryStream s;
  if (rle)
    TRLEEncoder().Encode(s, bits, 1 << bits, pixels.data(), interlaced, h, w);
  else
    TLZWEncoder().Encode(s, bits, 1 << bits, pixels.data(), interlaced, h, w);
  return ToBytes(s);
}

// Decodes a code stream into w x h pixels (filled with fill first).
inline Bytes Decode(const Bytes& data, int w, int h, bool interlaced,
                    std::vector<std::string>* warnings = nullptr, Byte fill = 0, Int64* position = nullptr) {
  Bytes out(static_cast<size_t>(w) * h, fill);
  TReadOnlyMemoryStream s(data.data(), static_cast<Int64>(data.size()));
  DecodePixels(s, out.data(), w, h, interlaced, [&](TObject*, Byte, const std::string& m) {
    if (warnings) warnings->push_back(m);
  });
  if (position) *position = s.Position();
  return out;
}

// Deterministic pseudo-random pixels below colors, with runs so that LZW finds strings.
inline Bytes Pixels(int count, int colors, unsigned seed = 1) {
  Bytes p(static_cast<size_t>(count));
  unsigned x = seed * 2654435761u + 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    p[static_cast<size_t>(i)] = static_cast<Byte>(((x >> 16) % 7 == 0 ? (x >> 8) : (i / 5)) % colors);
  }
  return p;
}

}  // namespace giftest

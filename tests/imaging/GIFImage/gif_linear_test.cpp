// Loading and freeing a GIF costs work in proportion to its blocks: long chains of extensions, frames
// and sub-blocks are read at 1x and 8x their length, and the work counters (or the read calls the
// process makes) may grow at most about 8x.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/imaging/GIFImage/GifTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace giftest;

namespace {

struct Work {
  Int64 listVisits = 0, frameVisits = 0;
};

// Loads the bytes into a fresh image and frees it, counting the bookkeeping both took.
Work LoadAndFree(const Bytes& bytes) {
  TGIFWorkCounters& c = GIFWorkCounters();
  const Int64 list0 = c.ListItemVisits, frames0 = c.FrameTotalVisits;
  {
    TestImage image;
    image.Load(bytes);
  }
  return {c.ListItemVisits - list0, c.FrameTotalVisits - frames0};
}

Bytes Chain(int n, const std::function<void(Bytes&)>& link, bool frameAfter = true) {
  Bytes b = Header(1, 1, 1);
  for (int i = 0; i < n; ++i) link(b);
  if (frameAfter) Frame(b, 1, 1, {1}, 1);
  b.push_back(';');
  return b;
}

void Comment(Bytes& b) { Append(b, {'!', 0xFE, 1, 'x', 0}); }
void Netscape(Bytes& b) {
  Append(b, {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
}
void TinyFrame(Bytes& b) { Frame(b, 1, 1, {1}, 1); }

// Read system calls this process has made so far.
Int64 ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  Int64 value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

}  // namespace

TEST(GifLinear, ChainsOfBlocksCostWorkInProportion) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> link;
    bool frameAfter;
  };
  const Case cases[] = {
      {"comments", Comment, true}, {"application blocks", Netscape, true}, {"1x1 frames", TinyFrame, false}};
  const int n = 2000;
  for (const Case& c : cases) {
    const Work one = LoadAndFree(Chain(n, c.link, c.frameAfter));
    const Work eight = LoadAndFree(Chain(8 * n, c.link, c.frameAfter));
    EXPECT_GE(one.listVisits, n) << c.name << ": every item is freed";
    EXPECT_LE(eight.listVisits, 9 * one.listVisits) << c.name;
    EXPECT_LE(eight.frameVisits, 9 * std::max<Int64>(one.frameVisits, 1)) << c.name;
  }
  // Frames loaded: each new frame's check against the image's total is one step.
  TestImage image;
  image.Load(Chain(n, TinyFrame, false));
  EXPECT_EQ(image.Frames().GetItemCount(), n);
}

TEST(GifLinear, OneByteSubBlocksFromAFileAreReadInBufferedRuns) {
  // A comment of n one-byte sub-blocks and a frame whose code stream is cut into one-byte sub-blocks.
  auto file = [](int n) {
    Bytes b = Header(16, 16, 2);
    Append(b, {'!', 0xFE});
    for (int i = 0; i < n; ++i) Append(b, {1, 'c'});
    b.push_back(0);
    Append(b, {',', 0, 0, 0, 0, 16, 0, 16, 0, 0});
    const Bytes data = Encode(Pixels(256, 4), 16, 16, 2);
    b.push_back(data[0]);  // the code size
    // Re-cut the sub-blocks that follow into one-byte ones.
    Bytes codes;
    for (size_t at = 1; at < data.size() && data[at] != 0; at += data[at] + 1u)
      codes.insert(codes.end(), data.begin() + static_cast<long>(at) + 1,
                   data.begin() + static_cast<long>(at) + 1 + data[at]);
    for (Byte code : codes) Append(b, {1, code});
    b.push_back(0);
    b.push_back(';');
    return b;
  };
  zktest::TempDir dir;
  ASSERT_GE(ReadCalls(), 0) << "no read counter in /proc/self/io";
  for (int n : {20000, 160000}) {
    const Bytes bytes = file(n);
    const std::string path = dir.file("chain.gif");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TestImage image;
    const Int64 before = ReadCalls();
    {
      TFileStream stream(path, fmOpenRead);
      image.LoadFromStream(stream);
    }
    const Int64 calls = ReadCalls() - before;
    EXPECT_LE(calls, static_cast<Int64>(bytes.size()) / 16384 + 16)
        << n << " sub-blocks, " << bytes.size() << " bytes";
    ASSERT_EQ(image.Frames().GetItemCount(), 1);
    EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
    EXPECT_EQ(Bytes(image.Frames().GetFrame(0)->Pixels(), image.Frames().GetFrame(0)->Pixels() + 256),
              Pixels(256, 4));
  }
}

/*
 * Runs the Susie plug-in manager and its picture classes against small test plug-ins that log
 * their calls. Zksp builds pictures whose mode byte selects the plug-in's behaviour, a load offers
 * them to the candidates the manager picks, and Calls reads back which functions ran. The tests
 * follow that path through candidate order, MacBinary prefixes, previews, progress, broken output
 * and the fallback to the bitmap reader. Only one manager can exist at a time, and it must be
 * created after InitializeSPIBmpUnit and destroyed before FinalizeSPIBmpUnit.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "imaging/SPIs/SPIBmp.h"
#include "imaging/SPIs/SPIs.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Text.h"
#include "tests/support/TestSupport.h"

namespace {

// The build supplies the directory of the test plug-ins through this macro.
const std::string kDir = ZK_SPI_DIR;

std::vector<std::string> Names(const std::vector<TSPI*>& list) {
  std::vector<std::string> out;
  // Keeps only the part of the plug-in name before the first space, such as "A".
  for (TSPI* s : list) out.push_back(s->PluginName().substr(0, s->PluginName().find(' ')));
  return out;
}

// A ZKSP picture for the test plug-in: 4-bit 5 x 3 with a distinct palette, or another depth.
std::string Zksp(int mode, int bits = 4, int w = 5, int h = 3) {
  // The header takes 10 bytes: signature, mode, bit depth, then width and height as little-endian
  // 16-bit values. The colour table and the rows follow.
  std::string s = "ZKSP";
  s += static_cast<char>(mode);
  s += static_cast<char>(bits);
  s += static_cast<char>(w & 255);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 255);
  s += static_cast<char>(h >> 8);
  const int colors = bits <= 8 ? 1 << bits : 0;
  for (int i = 0; i < colors; ++i) s += std::string{char(i * 3), char(i * 5), char(255 - i), 0};
  // Rows are rounded up to whole 32-bit units: 5 pixels at 4 bits give (20 + 31) / 32 * 4 = 4
  // bytes, 3 pixels at 24 bits give 12.
  const int stride = (bits * w + 31) / 32 * 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) s += static_cast<char>((x * 17 + y * 29) & 0xFF);
  return s;
}

// Gives each test a fresh manager with the test plug-ins loaded, and a temporary directory for
// pictures and the call log.
class SpiTest : public ::testing::Test {
 protected:
  zktest::TempDir dir;
  // Depends on dir being declared above, since members are initialised in that order.
  std::string log = dir.file("calls.log");
  std::unique_ptr<TSPIs> spis;

  void SetUp() override {
    ::setenv("ZK_SPI_LOG", log.c_str(), 1);
    InitializeSPIBmpUnit();
    spis = std::make_unique<TSPIs>();
    spis->Search(kDir + "/*.spi");
  }
  void TearDown() override {
    // The manager has to go while the unit is still initialised.
    spis.reset();
    FinalizeSPIBmpUnit();
    ::unsetenv("ZK_SPI_LOG");
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // IsSupported queries are left out, so the expected lists hold just the decoding calls.
    for (const std::string& l : SplitLines(zktest::ReadFile(log)))
      if (!l.empty() && l.find("IsSupported") == std::string::npos) out.push_back(l);
    // Emptying the log makes each Calls() report only what ran since the previous one.
    zktest::WriteFile(log, "");
    return out;
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string p = dir.file(name);
    zktest::WriteFile(p, bytes);
    return p;
  }
};

TEST_F(SpiTest, CandidatesComeInTheManagersOrder) {
  // "nopicture" says "00IN" but has no GetPicture: skipped, and the search goes on.
  ASSERT_EQ(spis->GetCount(), 3);
  EXPECT_EQ(spis->GetItem(0)->FileName(), kDir + "/A.spi");
  EXPECT_EQ(spis->GetItem(2)->GetExtensions(), std::vector<std::string>{"*.jpg;*.jpeg"});
  struct Case {
    const char* file;
    // One matching plug-in moves to the front and the rest keep their load order. For x.jpg B
    // leads, while C, which lists *.jpg as well, stays behind A.
    std::vector<std::string> order;
  } cases[] = {{"x.jpg", {"B", "A", "C"}},
               {"x.jpeg", {"C", "A", "B"}},
               {"/some/dir.png/x.bmp", {"A", "B", "C"}},
               {"x", {"A", "B", "C"}},
               {"X.PNG", {"A", "B", "C"}}};
  for (const Case& c : cases) {
    std::vector<TSPI*> list;
    spis->GetSPIsForFile({&SPIClassOf<TInSPI>}, list, c.file);
    EXPECT_EQ(Names(list), c.order) << c.file;
  }
  // Searching again loads nothing twice.
  spis->Search(kDir + "/*.spi");
  EXPECT_EQ(spis->GetCount(), 3);
  // Every group of an entry is registered.
  for (const char* ext : {"png", "jpg", "jpeg"})
    EXPECT_EQ(FindGraphicClassForExtension(ext).name, "TSPIBitmap") << ext;
}

TEST(SpiSearch, PatternMatchesNamesInAnyCase) {
  InitializeSPIBmpUnit();
  zktest::TempDir dir;
  for (const char* name : {"TEST.SPI", "b.Spi"})
    zktest::WriteFile(dir.file(name), zktest::ReadFile(kDir + "/A.spi"));
  // The longer extension must not match: the pattern has to cover the whole name.
  zktest::WriteFile(dir.file("c.spix"), zktest::ReadFile(kDir + "/B.spi"));
  {
    TSPIs spis;
    spis.Search(dir.path() + "/*.spi");
    ASSERT_EQ(spis.GetCount(), 2);
    // Files load in byte order of their names: "T" sorts before "b", which an order without case
    // would reverse.
    EXPECT_EQ(spis.GetItem(0)->FileName(), dir.file("TEST.SPI"));
    EXPECT_EQ(spis.GetItem(1)->FileName(), dir.file("b.Spi"));
  }
  FinalizeSPIBmpUnit();
}

TEST_F(SpiTest, OneManagerPerProcess) {
  try {
    // The fixture already holds a manager, so this constructor throws, and GetSPIs must still
    // return the first one.
    TSPIs second;
    FAIL();
  } catch (const ESPIDupCreateSPIs& e) {
    EXPECT_STREQ(e.what(), "TSPIs は複数生成できません");
  }
  EXPECT_EQ(GetSPIs(), spis.get());
  // CreateSPI reports a file it cannot use as a null result, whereas TSPI::Create<TInSPI> throws
  // for a plug-in without GetPicture.
  EXPECT_EQ(CreateSPI(kDir + "/missing.spi"), nullptr);
  EXPECT_EQ(CreateSPI(kDir + "/nopicture.spi"), nullptr);
  EXPECT_EQ(TSPI::Create<TSPI>(kDir + "/nopicture.spi")->APIVersion(), "00IN");
  // The base class alone is not usable, even for a plug-in that CreateSPI accepts.
  EXPECT_FALSE(TSPI::Create<TSPI>(kDir + "/A.spi")->Usable());
  EXPECT_TRUE(CreateSPI(kDir + "/A.spi")->Usable());
  try {
    TSPI::Create<TInSPI>(kDir + "/nopicture.spi");
    FAIL();
  } catch (const ESPIInvalidAPI& e) {
    EXPECT_EQ(std::string(e.what()),
              "GetPictureは[" + kDir + "/nopicture.spi]では使えないSusie Plugin APIです");
  }
}

TEST_F(SpiTest, FourBitPictureKeepsItsPaletteExactly) {
  TSPIBitmap b;
  b.LoadFromFile(File("pic.png", Zksp(0)));
  ASSERT_EQ(b.Width(), 5);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), pf4bit);
  ASSERT_EQ(b.ColorTable().size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b.ColorTable()[i], (TRGBQuad{Byte(i * 3), Byte(i * 5), Byte(255 - i), 0})) << i;
  // Rows bottom-up in the DIB: the file's first row is the bottom one.
  EXPECT_EQ(b.ScanLine(2)[1], 17);
  // The top row is the third in the file, so its byte 1 is 17 + 2 * 29 = 75.
  EXPECT_EQ(b.ScanLine(0)[1], (17 + 2 * 29) & 0xFF);
  // A log line holds the plug-in, the function, the flag (0 for a file, 1 for memory), the start
  // offset or the data length, and the picture's mode.
  EXPECT_EQ(Calls(), std::vector<std::string>{"A GetPicture flag=0 0 0"});
}

TEST_F(SpiTest, PluginPictureDrawsAndWritesItsBmp) {
  TSPIGraphic g;
  g.LoadFromFile(File("g.png", Zksp(0, 24, 3, 2)));
  ASSERT_FALSE(g.Empty());
  EXPECT_EQ(g.Width(), 3);
  EXPECT_EQ(g.Height(), 2);
  EXPECT_EQ(g.GetPalette(), nullptr);
  // The BMP image is the plug-in's header and bits behind a file header.
  TMemoryStream m;
  g.SaveToStream(m);
  // File header 14, info header 40, and two rows of 9 bytes padded to 12, 78 bytes in all.
  EXPECT_EQ(m.Size(), 14 + 40 + 2 * 12);
  m.SetPosition(0);
  TBitmap fromBmp;
  fromBmp.LoadFromStream(m);
  // Drawn 1:1 and twice as large: nearest pixels of the same picture.
  TBitmap target(6, 4, pf24bit);
  g.Draw(target.Canvas(), TRect{0, 0, 3, 2});
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x)
      EXPECT_EQ(target.GetPixelColor(x, y), fromBmp.GetPixelColor(x, y)) << x << "," << y;
  g.Draw(target.Canvas(), TRect{0, 0, 6, 4});
  // At double size, target pixel (5, 3) halves to source pixel (2, 1).
  EXPECT_EQ(target.GetPixelColor(5, 3), fromBmp.GetPixelColor(2, 1));
  g.FreeImage();
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.Width(), 0);
}

TEST_F(SpiTest, MacBinaryPrefixOnlyWhileMacBinary) {
  const std::string prefixed = std::string(128, 'M') + Zksp(0);
  const std::string p = File("mac.png", prefixed);
  TSPIBitmap b;
  b.LoadFromFile(p);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(Calls(), std::vector<std::string>{"A GetPicture flag=0 128 0"});

  // The same bytes in memory: the plug-in gets the data after the prefix and a length 128 shorter.
  TMemoryStream m;
  m.WriteBuffer(prefixed.data(), static_cast<Int64>(prefixed.size()));
  // Loading starts at the current position, which is at the end after writing.
  m.SetPosition(0);
  TSPIBitmap fromStream;
  // Zksp(0) is 10 + 16 * 4 + 3 * 4 = 86 bytes, so the plug-in is told 86 rather than 214.
  fromStream.LoadFromStreamWithName(m, "mac.png");
  EXPECT_EQ(fromStream.Width(), 5);
  EXPECT_EQ(Calls(),
            std::vector<std::string>{"A GetPicture flag=1 " + std::to_string(prefixed.size() - 128) + " 0"});

  // Any other stream is copied whole first.
  TFileStream f(p, fmOpenRead);
  TSPIBitmap fromFileStream;
  fromFileStream.LoadFromStreamWithName(f, "mac.png");
  EXPECT_EQ(fromFileStream.Width(), 5);
  EXPECT_EQ(Calls(),
            std::vector<std::string>{"A GetPicture flag=1 " + std::to_string(prefixed.size() - 128) + " 0"});

  // Without this setting the prefix is not skipped, and the data no longer begins with a picture.
  spis->MacBinary = false;
  TSPIBitmap none;
  try {
    none.LoadFromFile(p);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Susie Plugins could not decode");
  }
}

TEST_F(SpiTest, PreviewFirstWhileGraphicPreview) {
  struct Case {
    bool preview;
    int mode;
    Integer width;
    // Width 1 marks the preview, width 5 the full picture. In mode 6 the preview yields nothing,
    // so GetPicture follows on the same plug-in.
    std::vector<std::string> calls;
  } cases[] = {{false, 5, 5, {"C GetPicture flag=0 0 5"}},
               {true, 5, 1, {"C GetPreview flag=0 0 5"}},
               {true, 6, 5, {"C GetPreview flag=0 0 6", "C GetPicture flag=0 0 6"}},
               {true, 0, 5, {"A GetPicture flag=0 0 0"}}};  // A has no preview: the picture at once
  for (const Case& c : cases) {
    spis->GraphicPreview = c.preview;
    TSPIBitmap b;
    b.LoadFromFile(File(c.mode == 0 ? "p.png" : "p.jpeg", Zksp(c.mode)));
    EXPECT_EQ(b.Width(), c.width) << c.mode;
    EXPECT_EQ(Calls(), c.calls) << c.mode << " preview " << c.preview;
  }
}

TEST_F(SpiTest, ProgressReportsAndTheirErrors) {
  const std::string p = File("progress.png", Zksp(4));
  std::vector<int> percents;
  TSPIGraphic g;
  g.OnProgress = [&](TObject*, TProgressStage stage, Byte percent, bool, const TRect&,
                     const std::string& msg) {
    // Running reports with an empty message are the ones counted as coming from the plug-in.
    if (stage == psRunning && msg.empty()) percents.push_back(percent);
  };
  g.LoadFromFile(p);
  // The percentage can fall, here from 51 to 1, so a handler must not count on it rising.
  EXPECT_EQ(percents, (std::vector<int>{51, 1}));
  EXPECT_EQ(g.Width(), 5);

  // An abort asks the plug-in to stop: nothing decodes.
  g.OnProgress = [](TObject*, TProgressStage stage, Byte, bool, const TRect&, const std::string& msg) {
    if (stage == psRunning && msg.empty()) throw EAbort("");
  };
  // The EAbort itself does not reach the caller, who sees the ordinary decoding failure instead.
  EXPECT_THROW(g.LoadFromFile(p), EInvalidGraphic);
  EXPECT_TRUE(g.Empty());
  // Any other error stops the plug-in too and reaches the caller once the plug-in has returned.
  g.OnProgress = [](TObject*, TProgressStage stage, Byte, bool, const TRect&, const std::string& msg) {
    if (stage == psRunning && msg.empty()) throw EConvertError("handler failed");
  };
  EXPECT_THROW(g.LoadFromFile(p), EConvertError);
  EXPECT_EQ(SusieProgressCallback(1, 2, 0), 0);
}

TEST_F(SpiTest, BadPluginOutputIsRefused) {
  // 1: a colour count beyond 2^bits; 2: a bits block smaller than the header says (the picture is
  // larger than the allocator's rounding of the 4-byte block); 3: blocks returned with a failure
  // (freed: the leak checker would see them otherwise).
  for (int mode : {1, 2, 3}) {
    TSPIBitmap b;
    try {
      // At 4 bits, 64 x 64 pixels need 32 * 64 = 2048 bytes of picture data.
      b.LoadFromFile(File("bad.png", mode == 2 ? Zksp(mode, 4, 64, 64) : Zksp(mode)));
      ADD_FAILURE() << mode;
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Susie Plugins could not decode") << mode;
    }
  }
}

TEST_F(SpiTest, BitmapReaderAndPluginsFallBackOnEachOther) {
  TBitmap plain(4, 2, pf24bit);
  plain.SetPixelColor(1, 1, 0x123456);
  const std::string bmp = dir.file("real.bmp");
  plain.SaveToFile(bmp);
  TSPIBitmap a;
  a.LoadFromFile(bmp);
  EXPECT_EQ(a.GetPixelColor(1, 1), 0x123456);
  EXPECT_TRUE(Calls().empty()) << "a readable .bmp never reaches the plug-ins";

  TSPIBitmap b;
  // The name says BMP but the data does not: the bitmap reader fails first and a plug-in decodes
  // it. The next load is the reverse case.
  b.LoadFromFile(File("zksp.bmp", Zksp(0)));
  EXPECT_EQ(b.Width(), 5);
  TSPIBitmap c;
  c.LoadFromFile(File("real.png", zktest::ReadFile(bmp)));
  EXPECT_EQ(c.GetPixelColor(1, 1), 0x123456);

  std::vector<TProgressStage> endings;
  TSPIBitmap d;
  d.OnProgress = [&](TObject*, TProgressStage stage, Byte, bool, const TRect&, const std::string&) {
    if (stage == psEnding) endings.push_back(stage);
  };
  EXPECT_THROW(d.LoadFromFile(File("neither.png", "garbage")), EInvalidGraphic);
  // Both routes fail, yet the handler must see a single psEnding.
  EXPECT_EQ(endings.size(), 1u);
}

TEST(SpiLifecycle, ManagersComeAndGoCleanly) {
  zktest::TempDir dir;
  const std::string pic = dir.file("x.png");
  zktest::WriteFile(pic, Zksp(0, 8, 3, 2));
  InitializeSPIBmpUnit();
  for (int i = 0; i < 50; ++i) {
    // Each round can create a manager only because the previous one was destroyed at the end of
    // its scope.
    TSPIs spis;
    spis.Search(kDir + "/*.spi");
    ASSERT_EQ(spis.GetCount(), 3);
    TSPIBitmap b;
    b.LoadFromFile(pic);
    ASSERT_EQ(b.PixelFormat(), pf8bit);
    // Removes a plug-in while the bitmap it may have decoded is still alive.
    spis.Delete(0);
    EXPECT_EQ(spis.GetCount(), 2);
  }
  EXPECT_EQ(GetSPIs(), nullptr);
  FinalizeSPIBmpUnit();
}

}  // namespace

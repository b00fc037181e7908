// Files whose headers claim more than the pixel limit, or more than the rest of the file can hold,
// are refused through the viewer's open path with its message box, and never make it ask for an
// allocation near what the header claims. A picture that opens costs its pixels once: the undo copy
// shares them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "common/PmdDocument.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFExtensions.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/core/Files.h"
#include "platform/core/StopRequest.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/PixelLimit.h"
#include "platform/ui/Clipboard.h"
#include "tests/support/AllocationProbe.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/Units.h"
#include "viewer/commands/ClipboardCommands.h"
#include "viewer/document/Loading.h"

namespace {
using namespace loadtest;

// What the load category said while a case ran.
std::vector<std::string> g_log;
void Capture(QtMsgType, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::string(context.category) == "zelkor.load") g_log.push_back(text.toStdString());
}

std::string Be32(uint32_t v) {
  std::string s;
  for (int k = 24; k >= 0; k -= 8) s.push_back(static_cast<char>((v >> k) & 0xFF));
  return s;
}
std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(int64_t v) {
  std::string s;
  for (int k = 0; k < 32; k += 8) s.push_back(static_cast<char>((v >> k) & 0xFF));
  return s;
}

// IHDR of w x h, 8-bit RGB, then only IEND.
std::string PngHeaderOnly(uint32_t w, uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00\x00", 5));
  AppendChunk(png, "IEND", "");
  return png;
}

// A small image whose text chunk claims 1 GiB of data that is not there.
std::string PngWithHugeText() {
  std::string png = PngBytes(8, 8);
  png.resize(png.size() - 12);  // IEND goes; the claim takes its place
  png += Be32(1u << 30) + "iTXt" + std::string(300, 'x');
  return png;
}

// A screen and one frame of w x h with no image data after the code size.
std::string GifHeaderOnly(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," +
         Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string("\x00\x02\x00;", 4);
}

// A w x h screen holding one 1 x 1 frame with its pixel.
std::string GifScreenWithOnePixel(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string("\x80\x00\x00", 3) + std::string(6, '\0') + "," +
         Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

// BITMAPINFOHEADER of w x h at the given depth and compression, a grey table, then a few bytes.
std::string BmpHeaderOnly(int w, int h, int bits, int compression) {
  const int colors = bits <= 8 ? 1 << bits : 0;
  const int offBits = 14 + 40 + 4 * colors;
  std::string b = "BM" + Le32(offBits + 4) + Le32(0) + Le32(offBits);
  b += Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(bits) + Le32(compression) + Le32(4) + Le32(2835) +
       Le32(2835) + Le32(colors) + Le32(0);
  for (int i = 0; i < colors; ++i)
    b += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
  return b + std::string("\x00\x00\x00\x01", 4);  // RLE: end of line, end of bitmap
}

struct Limits : ViewerFixture {
  void SetUp() override {
    ViewerFixture::SetUp();
    InitializeViewerUnits();  // as the program does at start: PNG through the own reader
  }
};

TEST_F(Limits, HostileSizeClaimsAreRefusedWithoutAllocatingThem) {
  TForm1& f = Create({});
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header only.png", PngHeaderOnly(16000, 16000)},
      {"beyond the limit.png", PngHeaderOnly(20000, 20000)},
      {"text claims 1 GiB.png", PngWithHugeText()},
      {"header only.gif", GifHeaderOnly(16000, 16000)},
      {"beyond the limit.gif", GifHeaderOnly(20000, 20000)},
      {"header only.bmp", BmpHeaderOnly(16000, 16000, 24, 0)},
      {"beyond the limit.bmp", BmpHeaderOnly(20000, 20000, 24, 0)},
      {"rle beyond the limit.bmp", BmpHeaderOnly(20000, 20000, 8, 1)},
      {"rle4 beyond the limit.bmp", BmpHeaderOnly(20000, 20000, 4, 2)},
      {"screen beyond the limit.gif", GifScreenWithOnePixel(24000, 24000)},
      {"wide screen beyond the limit.gif", GifScreenWithOnePixel(36000, 36000)},
      {"beyond the limit.jpg",
       [] {
         const auto j = JpegClaimingSize(20000, 20000);
         return std::string(j.begin(), j.end());
       }()},
  };
  constexpr size_t kMostBytes = size_t{64} << 20;
  for (const Case& c : cases) {
    const std::string path = files.file(c.name);
    zktest::WriteFile(path, c.bytes);
    boxes.clear();
    g_log.clear();
    size_t largest = 0;
    {
      zktest::AllocationProbe probe;
      const QtMessageHandler old = qInstallMessageHandler(Capture);
      const bool opened = f.OpenImage(path);
      qInstallMessageHandler(old);
      largest = probe.Largest();
      EXPECT_FALSE(opened) << c.name;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].Text, std::string(c.name) + "は開けません。");
    EXPECT_LE(largest, kMostBytes) << c.name;
    // The reason goes to the log, beside the message box.
    if (std::string(c.name).find("beyond the limit") != std::string::npos) {
      const bool said = std::any_of(g_log.begin(), g_log.end(), [](const std::string& line) {
        return line.find(zk::kImageTooLargeMessage) != std::string::npos;
      });
      EXPECT_TRUE(said) << c.name;
    } else {
      EXPECT_FALSE(g_log.empty()) << c.name;
    }
  }
}

}  // namespace

namespace {
// A DIB of 1 x rows in RLE8 that ends at once: a legal picture of many short rows from a few bytes.
TClipboardData TallRle8Dib(int rows) {
  std::string d = Le32(40) + Le32(1) + Le32(rows) + Le16(1) + Le16(8) + Le32(1) + Le32(2) + Le32(2835) +
                  Le32(2835) + Le32(2) + Le32(0);
  d += std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
  d += std::string("\x00\x01", 2);
  return TClipboardData(d.begin(), d.end());
}
}  // namespace

// A pasted picture of many rows, by the paste command and by the clipboard watch, costs the picture and a
// row's work: no allocation per row, none near a second picture.
TEST_F(Limits, TallClipboardPictureCostsThePictureOnly) {
  TForm1& f = Create({});
  // As tall as a window can show at 4 %.
  constexpr int kRows = 200000;
  constexpr size_t kPicture = size_t{4} * kRows;  // a 1-pixel row is 4 bytes at 8 and at 24 bits
  // Outside the sanitizers a block this large is a mapping of its own, asked for with one more 2 MiB
  // page to align it and trimmed at once.
  constexpr size_t kMapping = kPicture + (size_t{2} << 20);
  Clipboard().SetAsHandle(CF_DIB, TallRle8Dib(kRows));
  {
    zktest::AllocationProbe probe;
    ASSERT_TRUE(f.OpenImage(zk::kClipboardName));
    EXPECT_LT(probe.Count(), size_t{kRows / 16});
    EXPECT_LE(probe.Largest(), kMapping + (size_t{1} << 20));
  }
  EXPECT_EQ(Form1->Document().WorkBitmap->Width(), 1);
  EXPECT_EQ(Form1->Document().WorkBitmap->Height(), kRows);
  EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit);
  {
    zktest::AllocationProbe probe;
    DetectClipboardChange(files.path() + "/", 1);
    EXPECT_LT(probe.Count(), size_t{kRows / 16});
  }
  Clipboard().Clear();
}

// The undo copy of a loaded picture shares its pixels: a load costs the picture once, and a change on
// either side copies them for that side alone, so undo still gives back the picture as loaded.
TEST_F(Limits, UndoCopySharesTheLoadedPictureUntilEitherIsChanged) {
  TForm1& f = Create({});
  constexpr Integer kW = 2400, kH = 1600;
  const size_t picture = static_cast<size_t>(BytesPerScanline(kW, 24)) * kH;
  const std::string path = files.file("photo.png");
  zktest::WriteFile(path, PngBytes(kW, kH));
  {
    zktest::AllocationProbe probe(picture);
    ASSERT_TRUE(f.OpenImage(path));
    Form1->Document().CurrentName = path;
    f.ResetViewAfterLoad();
    EXPECT_EQ(probe.BigCount(), 1u);
  }
  EXPECT_TRUE(Form1->Document().WorkBitmap->SharesPixels());
  TBitmap loaded;
  loaded.Assign(Form1->Document().WorkBitmap.get());
  loaded.Bits();                            // pixels of its own
  ASSERT_EQ(std::remove(path.c_str()), 0);  // undo now returns to the undo copy, not to the file

  const struct Edit {
    const char* name;
    std::function<void(TBitmap&)> apply;
  } edits[] = {
      {"ScanLine", [](TBitmap& b) { b.ScanLine(kH - 1)[0] ^= 0xFF; }},
      {"SetPixelColor", [](TBitmap& b) { b.SetPixelColor(5, 5, RGB(1, 2, 3)); }},
      {"canvas",
       [](TBitmap& b) {
         b.Canvas().Brush().Color = clRed;
         b.Canvas().FillRect(TRect{10, 10, 200, 100});
       }},
  };
  for (const Edit& e : edits) {
    e.apply(*Form1->Document().WorkBitmap);
    EXPECT_TRUE(SamePixels(*Form1->Document().UndoBitmap, loaded)) << e.name;
    EXPECT_FALSE(SamePixels(*Form1->Document().WorkBitmap, loaded)) << e.name;
    f.Undo1Click(nullptr);
    EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, loaded)) << e.name;
    EXPECT_TRUE(Form1->Document().WorkBitmap->SharesPixels()) << e.name;
  }
  Form1->Document().UndoBitmap->ScanLine(0)[0] ^= 0xFF;
  EXPECT_TRUE(SamePixels(*Form1->Document().WorkBitmap, loaded));
}

// A picture that reaches the reset in 8 bits is converted once: both copies hold that one 24-bit picture.
TEST_F(Limits, PaletteWorkingPictureIsConvertedOnceForBothCopies) {
  TForm1& f = Create({});
  constexpr Integer kW = 2400, kH = 1600;
  TBitmap& work = *Form1->Document().WorkBitmap;
  work.SetPixelFormat(pf8bit);
  work.SetSize(kW, kH);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) work.ScanLine(y)[x] = static_cast<Byte>(x ^ y);
  TBitmap expected;
  expected.Assign(&work);
  expected.SetPixelFormat(pf24bit);
  {
    zktest::AllocationProbe probe(static_cast<size_t>(BytesPerScanline(kW, 24)) * kH);
    f.ResetViewAfterLoad();
    EXPECT_EQ(probe.BigCount(), 1u);
  }
  EXPECT_EQ(Form1->Document().WorkBitmap->PixelFormat(), pf24bit);
  EXPECT_EQ(Form1->Document().UndoBitmap->PixelFormat(), pf24bit);
  EXPECT_TRUE(Form1->Document().UndoBitmap->SharesPixels());
  EXPECT_TRUE(SamePixels(*Form1->Document().UndoBitmap, expected));
}

namespace {
// A GIF of w x h, 256 colours, whose LZW codes are all 9-bit literals (a clear code before the table
// would widen them).
std::string LiteralGif(int w, int h) {
  std::string g = "GIF89a" + Le16(w) + Le16(h) + std::string("\xF7\x00\x00", 3);
  for (int i = 0; i < 256; ++i)
    g += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
  g += "," + Le16(0) + Le16(0) + Le16(w) + Le16(h) + std::string("\x00\x08", 2);
  std::string codes;
  uint32_t acc = 0;
  int nbits = 0, sinceClear = 0;
  auto put = [&](uint32_t code) {
    acc |= code << nbits;
    for (nbits += 9; nbits >= 8; nbits -= 8, acc >>= 8) codes.push_back(static_cast<char>(acc & 0xFF));
  };
  put(256);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (sinceClear == 254) put(256), sinceClear = 0;
      put(static_cast<uint32_t>((x + 3 * y) & 0xFF));
      ++sinceClear;
    }
  put(257);
  if (nbits) codes.push_back(static_cast<char>(acc & 0xFF));
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    g.push_back(static_cast<char>(n));
    g.append(codes, at, n);
  }
  return g + std::string("\x00;", 2);
}
}  // namespace

// An opaque GIF opens holding at most the 24-bit picture and one 8-bit copy of its frame at once (the
// decoded indices and their rendering are not both kept beside the picture), undo copy included.
TEST_F(Limits, GifOpensWithinThePictureAndOneFrame) {
  TForm1& f = Create({});
  constexpr int kW = 2400, kH = 1600;
  const size_t picture = static_cast<size_t>(BytesPerScanline(kW, 24)) * kH, frame = size_t{kW} * kH;
  const std::string path = files.file("screen.gif");
  zktest::WriteFile(path, LiteralGif(kW, kH));
  zktest::AllocationProbe probe;
  ASSERT_TRUE(f.OpenImage(path));
  Form1->Document().CurrentName = path;
  f.ResetViewAfterLoad();
  if (probe.PeakLive() == 0) GTEST_SKIP() << "the heap is watched only under the address sanitizer";
  EXPECT_LE(probe.PeakLive(), picture + frame + frame / 4);
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(1, 1),
            RGB(4, 251, 2));  // index 4: (i, 255 - i, i / 2)
}

namespace {
// A BMP file of 1 x rows in RLE8 that ends at once (1 KB).
std::string TallRle8Bmp(int rows) {
  const TClipboardData dib = TallRle8Dib(rows);
  const int offBits = 14 + 40 + 8;
  return "BM" + Le32(14 + static_cast<int64_t>(dib.size())) + Le32(0) + Le32(offBits) +
         std::string(dib.begin(), dib.end());
}

// The window's own timers and events for a while, as a user waiting in front of it would let them run.
void LetTheWindowRun(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

size_t SizeMessages(const std::vector<TMessageBoxCall>& boxes) {
  return static_cast<size_t>(std::count_if(boxes.begin(), boxes.end(), [](const TMessageBoxCall& b) {
    return b.Text == "このサイズは表示出来ません。読込サイズに戻します。";
  }));
}
}  // namespace

// A legal picture too tall for any window even at its first zoom (4 %): one message, and the window goes
// on showing what it showed before (a picture or the title screen), answering keys, with no message
// after every timer tick. The same for such a picture pasted from the clipboard (a 60-byte bitmap).
TEST_F(Limits, PictureTooLargeAtItsFirstZoomGivesOneMessageAndKeepsThePreviousPicture) {
  // 300,000 rows are 12,000 pixels at 4 %.
  constexpr int kRows = 300000;
  const std::string tall = files.file("tall.bmp"), small = files.file("small.bmp");
  zktest::WriteFile(tall, TallRle8Bmp(kRows));
  WriteBmp(small, 40, 30);
  const struct Case {
    const char* name;
    bool previousPicture;
    bool paste;
  } cases[] = {
      {"dropped over a picture", true, false},
      {"dropped on the title screen", false, false},
      {"pasted over a picture", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm1& f = Create(c.previousPicture ? std::vector<std::string>{small} : std::vector<std::string>{});
    boxes.clear();
    if (c.paste) {
      Clipboard().SetAsHandle(CF_DIB, TallRle8Dib(kRows));
      f.PasteFromClipboard();
    } else {
      f.FilesDropped({tall});
    }
    LetTheWindowRun(2500);
    EXPECT_EQ(SizeMessages(boxes), 1u);
    EXPECT_EQ(boxes.size(), 1u);
    if (c.previousPicture) {
      EXPECT_EQ(f.Document().CurrentName, small);
      Integer w = 0, h = 0;
      CurrentImageSize(f.Document(), w, h);
      EXPECT_EQ(w, 40);
      EXPECT_EQ(h, 30);
      // The window answers: Page Down zooms in one percent.
      const Integer zoom = f.View().ZoomPercent;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QCoreApplication::sendEvent(f.Widget(), &press);
      EXPECT_EQ(f.View().ZoomPercent, zoom + 1);
    } else {
      EXPECT_TRUE(f.Document().NoImage);
    }
    EXPECT_EQ(SizeMessages(boxes), 1u);
    Clipboard().Clear();
    Destroy();
  }
}

namespace {
std::string Deflated(const std::string& raw) {
  uLongf n = compressBound(raw.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
            9);
  out.resize(n);
  return out;
}
}  // namespace

// Opening a PNG inflates its texts once: the pixel read passes them over and the prompt reader alone
// reads them, so the open makes as many text-sized requests as one read of the prompt.
TEST_F(Limits, PngTextsAreInflatedOncePerOpen) {
  TForm1& f = Create({});
  constexpr size_t kText = size_t{8} << 20;
  std::string png = PngBytes(1, 1);
  png.resize(png.size() - 12);
  AppendChunk(png, "zTXt", std::string("parameters\0\0", 12) + Deflated(std::string(kText, 'a')));
  AppendChunk(png, "IEND", "");
  const std::string path = files.file("prompt.png");
  zktest::WriteFile(path, png);
  size_t oneRead = 0;
  {
    zktest::AllocationProbe probe(kText);
    ASSERT_EQ(ReadAiPromptText(path).size(), kText);
    oneRead = probe.BigCount();
  }
  ASSERT_GT(oneRead, 0u);
  zktest::AllocationProbe probe(kText);
  ASSERT_TRUE(f.OpenImage(path));
  EXPECT_EQ(probe.BigCount(), oneRead);
  EXPECT_TRUE(f.Item(mi::StableDiffusion1)->Enabled());
}

// A stop request (SIGTERM, SIGHUP, SIGINT) raised while one of the long loops of a load runs ends it with
// EAbort within one band, strip, piece or run of chained blocks, before the work it would still do.
TEST(StopRequest, EndsEveryLongLoadLoopWithinABand) {
  constexpr int kChain = 20000;
  const struct Case {
    const char* name;
    std::function<void()> run;  // raises EAbort when the loop checks
  } cases[] = {
      {"BMP rows into strips",
       [] {
         TBitmap source(2000, 2000, pf8bit);
         auto big = NewBigImage();
         ResetStopRequest();
         big->SetBitmapsForOverwrite(2000, 2000, bbpf24bit);
         RaiseStopRequest();
         EXPECT_THROW(MoveRowsIntoStrips(source, *big), EAbort);
         EXPECT_EQ(source.Height(), 2000);  // not one strip's rows given back
       }},
      {"metafile background fill",
       [] {
         // 4 Mi pixels a band: 2000 x 4500 is three bands, the last one short.
         const TColor colour = RGB(10, 20, 30);
         TBitmap whole(2000, 4500, pf24bit);
         ResetStopRequest();
         FillInBands(whole, colour);
         for (const Integer y : {0, 2096, 2097, 4193, 4194, 4499})
           for (const Integer x : {0, 1999}) EXPECT_EQ(whole.GetPixelColor(x, y), colour) << x << "," << y;
         RaiseStopRequest();
         TBitmap stopped(2000, 4500, pf24bit);
         EXPECT_THROW(FillInBands(stopped, colour), EAbort);
         EXPECT_NE(stopped.GetPixelColor(0, 0), colour);  // not one band filled
       }},
      {"PMD stream inflate",
       [] {
         const std::string raw(size_t{64} << 20, '\0');
         std::string packed = Le32(static_cast<int64_t>(raw.size())) + Deflated(raw);
         EXPECT_THROW(UnpackPmdStream(packed), EAbort);
       }},
      {"metafile playback",
       [] {
         // A 2400 x 2400 picture: two bands.
         std::string emf = Le32(1) + Le32(108) + Le32(0) + Le32(0) + Le32(2399) + Le32(2399) + Le32(0) +
                           Le32(0) + Le32(63500) + Le32(63500) + Le32(0x464D4520) + Le32(0x10000);
         const std::string counts =
             Le32(108 + 20) + Le32(2) + Le16(1) + Le16(0) + Le32(0) + Le32(0) + Le32(0);
         emf += counts + Le32(1920) + Le32(1080) + Le32(508) + Le32(286) + std::string(12, '\0') +
                Le32(508000) + Le32(285750);
         emf += Le32(14) + Le32(20) + Le32(0) + Le32(16) + Le32(20);  // EMR_EOF
         TReadOnlyMemoryStream in(emf.data(), static_cast<Int64>(emf.size()));
         TMetafile mf;
         mf.LoadFromStream(in);
         TBitmap target(2400, 2400, pf24bit);
         EXPECT_THROW(mf.Draw(target.Canvas(), TRect{0, 0, 2400, 2400}), EAbort);
       }},
      {"PNG text inflate",
       [] {
         std::string text = PngBytes(1, 1);
         text.resize(text.size() - 12);
         AppendChunk(text, "zTXt",
                     std::string("parameters\0\0", 12) + Deflated(std::string(size_t{16} << 20, 'a')));
         AppendChunk(text, "IEND", "");
         TReadOnlyMemoryStream in(text.data(), static_cast<Int64>(text.size()));
         TPNGObject png;
         EXPECT_THROW(png.LoadTextChunksFromStream(in), EAbort);
         EXPECT_EQ(png.InflatedTextBytes(), 0u);
       }},
      {"GIF chain of extensions",
       [] {
         std::string chain;
         for (int i = 0; i < kChain; ++i) chain += std::string("!\xFE\x01x\x00", 5);
         chain += ";";
         TReadOnlyMemoryStream in(chain.data(), static_cast<Int64>(chain.size()));
         TGIFExtensionList list(nullptr);
         EXPECT_THROW(list.ReadFromStream(in, nullptr), EAbort);
         EXPECT_LE(list.GetItemCount(), 4096);
       }},
      {"GIF chain of sub-blocks",
       [] {
         std::string chain;
         for (int i = 0; i < kChain; ++i) chain += std::string("\x01x", 2);
         chain += std::string(1, '\0');
         TReadOnlyMemoryStream in(chain.data(), static_cast<Int64>(chain.size()));
         TGIFStrings blocks;
         EXPECT_THROW(ReadTextSubBlocks(in, blocks), EAbort);
         EXPECT_LE(blocks.size(), 4096u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaiseStopRequest();
    c.run();
    ResetStopRequest();
  }
}

// A GIF whose frame follows a long chain of comment extensions, or one comment of many sub-blocks, holds
// a few bytes per block and a small record per extension, not a string object for each.
TEST(GifChains, CostAFewBytesPerBlock) {
  constexpr int kComments = 50000, kBlocks = 200000;
  const std::string head =
      "GIF89a" + Le16(1) + Le16(1) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
  const std::string frame =
      "," + Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
  std::string comments = head, blocks = head + "!\xFE";
  for (int i = 0; i < kComments; ++i) comments += std::string("!\xFE\x01x\x00", 5);
  for (int i = 0; i < kBlocks; ++i) blocks += std::string("\x01x", 2);
  blocks += std::string(1, '\0');
  const struct Case {
    const char* name;
    std::string bytes;
    size_t most;
  } cases[] = {
      {"comment extensions", comments + frame, size_t{80} * kComments},
      {"sub-blocks", blocks + frame, size_t{8} * kBlocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadOnlyMemoryStream in(c.bytes.data(), static_cast<Int64>(c.bytes.size()));
    zktest::AllocationProbe probe;
    TGIFImage gif;
    gif.LoadFromStream(in);
    if (probe.PeakLive() == 0) GTEST_SKIP() << "the heap is watched only under the address sanitizer";
    EXPECT_LE(probe.PeakLive(), c.most);
    EXPECT_EQ(gif.Width(), 1);
  }
}

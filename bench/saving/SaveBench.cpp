// Save As of a 6000 x 4000 picture to BMP, JPEG, PNG and GIF. Ours is the viewer's whole SaveImageAs on
// a viewer that opened the picture (so it sits in the big bitmap), writing through its temporary file;
// the peers write the same pixels at the same settings: ImageMagick from memory (one thread, no dithering
// for GIF, quality 75 for JPEG, our stored default), cjpeg as the program a user would run (quality 75,
// from a PPM in the page cache) and libpng from memory (zlib level 7 and the Sub filter, as ours). Before
// the timed rows, the peak memory one GIF save and one JPEG save add is printed against the picture's
// 24-bit size.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/gif/GiflibPeer.h"
#include "bench/support/BenchSupport.h"
#include "common/Folders.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/MedianCut/MedianCut.h"
#include "imaging/pngimage/PngImage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/graphics/Palette.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/JpegDialogOk.h"
#include "viewer/commands/Saving.h"
#include "viewer/form/Unit1.h"

#ifdef ZK_PEER_MAGICK
#include <magick/MagickCore.h>
#endif
#ifdef ZK_PEER_LIBPNG
#include <png.h>
#endif

extern char** environ;

namespace {
constexpr int kWidth = 6000, kHeight = 4000;
std::string gDir;
std::unique_ptr<TBitmap> gPicture;

std::unique_ptr<TBitmap> gReduced;  // the picture after the median cut, for the LZW stage alone

// One cjpeg run; a missing or failing cjpeg ends the benchmark with its reason.
bool RunCjpeg(benchmark::State& state, std::vector<char*>& argv) {
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cjpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("cjpeg not found (apt-get install libjpeg-turbo-progs)");
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    state.SkipWithError("cjpeg failed");
    return false;
  }
  return true;
}

// cjpeg at our stored quality on the picture as a PPM, as a user would run it.
void Cjpeg(benchmark::State& state) {
  const std::string in = gDir + "/photo.ppm", out = gDir + "/cjpeg.jpg";
  std::vector<std::string> args = {"cjpeg", "-quality", "75", "-outfile", out, in};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state)
    if (!RunCjpeg(state, argv)) return;
  DeleteFile(out);
}

#ifdef ZK_PEER_LIBPNG
std::unique_ptr<TBitmap> gRows;  // the picture for libpng, which writes from memory

// libpng at our settings: zlib level 7, the Sub filter only, 8-bit RGB from B, G, R rows.
void Libpng(benchmark::State& state) {
  const std::string out = gDir + "/libpng.png";
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
      png_destroy_write_struct(&p, &info);
      std::fclose(f);
      state.SkipWithError("libpng failed");
      return;
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(p, 7);
    png_write_info(p, info);
    png_set_bgr(p);
    for (int y = 0; y < kHeight; ++y) png_write_row(p, gRows->ScanLine(y));
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
  }
  DeleteFile(out);
}
#endif

void OursLzw(benchmark::State& state) {
  const std::string out = gDir + "/ours-lzw.gif";
  for (auto _ : state) {
    TGIFImage gif;
    gif.Assign(gReduced.get());
    SaveGraphicSafely(gif, out);
  }
  DeleteFile(out);
}

#ifdef ZK_PEER_GIFLIB
void GiflibLzw(benchmark::State& state) {
  const std::string out = gDir + "/giflib.gif";
  TPaletteEntry pal[256] = {};
  GetPaletteEntries(gReduced->GetPalette(), 0, 256, pal);
  for (auto _ : state) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(out.c_str(), false, &err);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {pal[i].peRed, pal[i].peGreen, pal[i].peBlue};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    for (int y = 0; y < kHeight; ++y) EGifPutLine(gif, gReduced->ScanLine(y), kWidth);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
  }
  DeleteFile(out);
}
#endif

// The JPEG dialog's rows: Save As of the picture as a user meets it, from Return in the file dialog (the
// save dialog hook answering) to the JPEG dialog's first paint, or to the file written when OK is pressed
// as soon as it can be. The dialog's trial quality is 90, as cjpeg's below.
constexpr int kDialogQuality = 90;

// Watches the application for the JPEG dialog's first paint and for its OK button coming on.
class DialogWatch : public QObject {
 public:
  enum Press { kCancelWhenShown, kOkWhenReady };
  explicit DialogWatch(Press press) : press_(press) { qApp->installEventFilter(this); }
  ~DialogWatch() override { qApp->removeEventFilter(this); }
  QElapsedTimer Clock;
  qint64 ShownNs = -1, OkNs = -1;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
    QWidget* top = static_cast<QWidget*>(o)->window();
    if (!top->windowTitle().endsWith(QString::fromUtf8("に保存"))) return false;
    if (ShownNs < 0) {
      ShownNs = Clock.nsecsElapsed();
      if (press_ == kCancelWhenShown) Click(top, "BitBtn2");
    }
    if (press_ == kOkWhenReady && OkNs < 0) {
      auto* ok = top->findChild<QAbstractButton*>("BitBtn1");
      if (ok && ok->isEnabled()) {
        OkNs = Clock.nsecsElapsed();
        Click(top, "BitBtn1");
      }
    }
    return false;
  }

 private:
  static void Click(QWidget* top, const char* name) {
    QTimer::singleShot(0, top, [top, name] {
      if (auto* b = top->findChild<QAbstractButton*>(name)) b->click();
    });
  }
  Press press_;
};

std::string gDialogTarget;
double gDialogPeak = 0;

// Shows the picture as a PNG (once), and measures the peak memory one Save As with OK adds to it.
void OpenDialogPicture(TForm1& form, double image) {
  if (!gDialogTarget.empty()) return;
  gDialogTarget = gDir + "/dialog.jpg";
  const std::string png = gDir + "/photo.png";
  {
    TBitmap pixels;
    pixels.LoadFromFile(gDir + "/photo.bmp");
    TPNGObject p;
    p.Assign(&pixels);
    p.SaveToFile(png);
  }
  form.OpenImage(png);
  WriteIniInteger("Zelkor", "JpegQuality", kDialogQuality);
  zkbench::ResetPeak();
  const long before = zkbench::StatusKb("VmRSS:");
  zktest::PressOkInJpegDialog(1);
  form.SaveImageAs(gDialogTarget, 0);
  gDialogPeak = (zkbench::StatusKb("VmHWM:") - before) / image;
  DeleteFile(gDialogTarget);
}

void OursJpegDialog(benchmark::State& state, DialogWatch::Press press) {
  const std::string out = gDialogTarget;
  for (auto _ : state) {
    DeleteFile(out);
    DialogWatch watch(press);
    SetSaveDialogHook([&](TSaveDialog& d) {
      d.FileName = out;
      d.FilterIndex = 2;
      watch.Clock.start();  // Return
      return true;
    });
    const bool saved = Form1->SaveAsDialog(0, 0);
    const qint64 end = watch.Clock.nsecsElapsed();
    SetSaveDialogHook(nullptr);
    if (watch.ShownNs < 0 || saved != (press == DialogWatch::kOkWhenReady)) {
      state.SkipWithError("the JPEG dialog did not run as planned");
      return;
    }
    state.SetIterationTime((press == DialogWatch::kCancelWhenShown ? watch.ShownNs : end) / 1e9);
  }
  DeleteFile(out);
}

// cjpeg at the dialog's quality on the same pixels.
void CjpegAtDialogQuality(benchmark::State& state) {
  const std::string in = gDir + "/photo.ppm", out = gDir + "/cjpeg90.jpg";
  const std::string q = std::to_string(kDialogQuality);
  std::vector<std::string> args = {"cjpeg", "-quality", q, "-outfile", out, in};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!RunCjpeg(state, argv)) return;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  DeleteFile(out);
}

void Ours(benchmark::State& state, const char* ext) {
  const std::string out = gDir + "/ours" + ext;
  const bool jpeg = std::string(ext) == ".jpg";
  for (auto _ : state) {
    if (jpeg) zktest::PressOkInJpegDialog(1);
    if (!Form1->SaveImageAs(out, 0)) state.SkipWithError("save failed");
  }
  DeleteFile(out);
}

#ifdef ZK_PEER_MAGICK
Image* gMagick = nullptr;

void Magick(benchmark::State& state, const char* ext) {
  const std::string out = gDir + "/magick" + ext;
  ImageInfo* info = AcquireImageInfo();
  info->quality = 75;
  info->dither = MagickFalse;
  ExceptionInfo* ex = AcquireExceptionInfo();
  for (auto _ : state) {
    CopyMagickString(gMagick->filename, out.c_str(), MaxTextExtent);
    CopyMagickString(info->filename, out.c_str(), MaxTextExtent);
    if (!WriteImage(info, gMagick)) state.SkipWithError("ImageMagick failed");
  }
  DestroyExceptionInfo(ex);
  DestroyImageInfo(info);
  DeleteFile(out);
}
#endif
}  // namespace

int main(int argc, char** argv) {
  zkbench::PrintMachine();
  // A private settings tree and the offscreen platform: the viewer runs without a screen.
  gDir = zkbench::PrivateViewerHome("savebench");
  if (gDir.empty()) return 1;
  int qtArgc = 1;
  Application()->Initialize(qtArgc, argv);
  gPicture = zkbench::PhotoBitmap(kWidth, kHeight, zkbench::PhotoOrder::AcrossDownTexture);
  const std::string source = gDir + "/photo.bmp";
  gPicture->SaveToFile(source);
  {
    // The same pixels as a PPM for cjpeg (R, G, B).
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    const size_t head = ppm.size();
    ppm.resize(head + size_t{3} * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      const Byte* s = gPicture->ScanLine(y);
      char* d = ppm.data() + head + size_t{3} * kWidth * y;
      for (int x = 0; x < kWidth; ++x) {
        d[3 * x] = static_cast<char>(s[3 * x + 2]);
        d[3 * x + 1] = static_cast<char>(s[3 * x + 1]);
        d[3 * x + 2] = static_cast<char>(s[3 * x]);
      }
    }
    WriteFileAtomic(gDir + "/photo.ppm", ppm);
  }

  TForm1 form({source});
  Form1 = &form;
  Application()->MainForm = &form;
  form.FormCreate();
  // JPEG goes through the tools library's dialog, which sits in the build's program folder; a box that
  // would wait for a person answers itself.
  TZelkorFolders folders = Folders();
  folders.ProgramFolder = ZK_PROGRAM_FOLDER "/";
  SetFolders(folders);
  SetMessageBoxHook([](const TMessageBoxCall& c) {
    std::fprintf(stderr, "box: %s\n", c.Text.c_str());
    return IDOK;
  });
  if (!Form1->Document().HoldsBig) {
    std::fprintf(stderr, "the picture did not open into the big bitmap\n");
    return 1;
  }
  form.Timer3()->SetEnabled(false);

  gReduced.reset(MedianCutQuantize(gPicture.get(), 8));

#ifdef ZK_PEER_MAGICK
  setenv("MAGICK_CONFIGURE_PATH", ZK_MAGICK_POLICY_DIR, 0);
  MagickCoreGenesis(argv[0], MagickFalse);
  SetMagickResourceLimit(ThreadResource, 1);
  size_t version = 0;
  std::printf("ImageMagick: %s, one thread\n", GetMagickVersion(&version));
  ExceptionInfo* ex = AcquireExceptionInfo();
  gMagick = ConstituteImage(kWidth, kHeight, "BGR", CharPixel, gPicture->ScanLine(0), ex);
  DestroyExceptionInfo(ex);
#else
  std::printf("ImageMagick: not built in (install libmagickcore-6.q16-dev and reconfigure)\n");
#endif
#ifdef ZK_PEER_LIBPNG
  gRows = std::move(gPicture);
#endif
  gPicture.reset();

  // Peak memory of one GIF save beyond the opened picture.
  zkbench::ResetPeak();
  const long before = zkbench::StatusKb("VmRSS:");
  form.SaveImageAs(gDir + "/peak.gif", 0);
  const long peak = zkbench::StatusKb("VmHWM:");
  const double image = 3.0 * kWidth * kHeight / 1024.0;
  std::printf("GIF save peak memory: +%ld KiB = %.2f x the 24-bit picture (%.0f KiB)\n", peak - before,
              (peak - before) / image, image);
  zkbench::PrintGiflibVersion();

  // Peak memory of one JPEG save (the dialog's hand-over, trial and OK) beyond the opened picture.
  zkbench::ResetPeak();
  const long beforeJpeg = zkbench::StatusKb("VmRSS:");
  zktest::PressOkInJpegDialog(1);
  form.SaveImageAs(gDir + "/peak.jpg", 0);
  const long peakJpeg = zkbench::StatusKb("VmHWM:");
  std::printf("JPEG save peak memory (big bitmap): +%ld KiB = %.2f x the 24-bit picture (aim: at most 1.1)\n",
              peakJpeg - beforeJpeg, (peakJpeg - beforeJpeg) / image);

  for (const char* ext : {".bmp", ".jpg", ".png", ".gif"}) {
    const std::string task = std::string("Save") + (ext + 1);
    zkbench::RegisterTimed(task + "/Zelkor", [ext](benchmark::State& s) { Ours(s, ext); })->MinTime(1.0);
#ifdef ZK_PEER_MAGICK
    zkbench::RegisterTimed(task + "/ImageMagick", [ext](benchmark::State& s) {
      Magick(s, ext);
    })->MinTime(1.0);
#endif
  }
  zkbench::RegisterTimed("Savejpg/cjpeg", Cjpeg)->MinTime(1.0);
  // The JPEG dialog on a 24 MP PNG, which the viewer holds as one bitmap, as the user met it.
  auto manual = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
  };
  manual("JpegDialogShown/Zelkor", [&form, &image](benchmark::State& s) {
    OpenDialogPicture(form, image);
    OursJpegDialog(s, DialogWatch::kCancelWhenShown);
  });
  manual("JpegOkToFile/Zelkor", [&form, &image](benchmark::State& s) {
    OpenDialogPicture(form, image);
    OursJpegDialog(s, DialogWatch::kOkWhenReady);
  });
  manual("JpegEncode/cjpeg", CjpegAtDialogQuality);
#ifdef ZK_PEER_LIBPNG
  zkbench::RegisterTimed("Savepng/libpng", Libpng)->MinTime(1.0);
#else
  std::printf("libpng: not built in (install libpng-dev and reconfigure)\n");
#endif
  zkbench::RegisterTimed("SavegifLzwStage/Zelkor", OursLzw)->MinTime(1.0);
#ifdef ZK_PEER_GIFLIB
  zkbench::RegisterTimed("SavegifLzwStage/giflib", GiflibLzw)->MinTime(1.0);
#endif
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("peer", "one thread each; ours is the viewer's Save As from the big bitmap");
  zkbench::PrintRatiosToOurs(reporter);
  // JPEG: at most 2 x cjpeg plus the time the dialog waits for the user, which here is none.
  if (const double r = reporter.Ratio("Savejpg/Zelkor", "Savejpg/cjpeg"); r > 0)
    std::printf("JPEG Save As vs cjpeg: %.2f (aim: at most 2.00)\n", r);
  if (const double r = reporter.Ratio("JpegDialogShown/Zelkor", "JpegEncode/cjpeg"); r > 0)
    std::printf("Return to the JPEG dialog shown vs cjpeg -quality %d: %.2f (aim: at most 0.50)\n",
                kDialogQuality, r);
  if (const double r = reporter.Ratio("JpegOkToFile/Zelkor", "JpegEncode/cjpeg"); r > 0)
    std::printf(
        "Return to the file written, OK as soon as it can be pressed, vs cjpeg: %.2f (aim: at most 1.20)\n",
        r);
  std::printf("JPEG Save As peak memory (one bitmap): %.2f x the 24-bit picture (aim: at most 1.1)\n",
              gDialogPeak);
#ifdef ZK_PEER_MAGICK
  DestroyImage(gMagick);
  MagickCoreTerminus();
#endif
  form.FormDestroy();
  Form1 = nullptr;
  Application()->MainForm = nullptr;
  DeleteFolderTree(gDir);
  return 0;
}

// Save As of a 6000 x 4000 picture to BMP, JPEG, PNG and GIF. Ours is the viewer's whole SaveImageAs on
// a viewer that opened the picture (so it sits in the big bitmap), writing through its temporary file;
// the peer is ImageMagick writing the same pixels from memory to a file, one thread, no dithering for
// GIF, quality 75 for JPEG (our stored default). Before the timed rows, the peak memory one GIF save adds
// is printed against the picture's 24-bit size.
#include <sys/resource.h>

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
#include "platform/core/Files.h"
#include "platform/graphics/Palette.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/JpegDialogOk.h"
#include "viewer/Unit1/Saving.h"
#include "viewer/Unit1/Unit1.h"
#include "viewer/ViewerState.h"

#ifdef ZK_PEER_MAGICK
#include <magick/MagickCore.h>
#endif

namespace {
constexpr int kWidth = 6000, kHeight = 4000;
std::string gDir;
std::unique_ptr<TBitmap> gPicture;

std::unique_ptr<TBitmap> gReduced;  // the picture after the median cut, for the LZW stage alone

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
  if (!Viewer().HoldsBig) {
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

  for (const char* ext : {".bmp", ".jpg", ".png", ".gif"}) {
    const std::string task = std::string("Save") + (ext + 1);
    zkbench::RegisterTimed(task + "/Zelkor", [ext](benchmark::State& s) { Ours(s, ext); })->MinTime(1.0);
#ifdef ZK_PEER_MAGICK
    zkbench::RegisterTimed(task + "/ImageMagick", [ext](benchmark::State& s) {
      Magick(s, ext);
    })->MinTime(1.0);
#endif
  }
  zkbench::RegisterTimed("SavegifLzwStage/Zelkor", OursLzw)->MinTime(1.0);
#ifdef ZK_PEER_GIFLIB
  zkbench::RegisterTimed("SavegifLzwStage/giflib", GiflibLzw)->MinTime(1.0);
#endif
  zkbench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  zkbench::RunBenchmarks(argc, argv, reporter);
  zkbench::PrintRatioTitle("ImageMagick",
                           "one thread each; ours is the viewer's Save As from the big bitmap");
  zkbench::PrintRatiosToOurs(reporter);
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

// Decoding a load copy by its extension. Every branch decodes into fresh holders; only a complete
// image replaces the one shown, so a failed load keeps the previous image, its holder and its menus.
#include <cstring>

#include "common/BitmapHelpers.h"
#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/PmdDocument.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "imaging/BigBitmap/BitmapEx.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/ImageService.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "viewer/commands/ToolsDispatcher.h"
#include "viewer/document/DecodeAhead.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

bool LoadJpegFile(const std::string& path, std::unique_ptr<TJPEGImage>& jpeg,
                  std::unique_ptr<TBigBitmap>& big, const std::atomic<bool>* cancel, UInt64 budget) {
  auto j = NewJpegHolder();
  j->LoadFromFile(path);
  const Integer w = j->Width(), h = j->Height();
  if (Picture24Bytes(w, h) > budget) return false;
  if (!JpegGoesBig(w, h)) {
    // Decoded now so that a file whose header reads but whose data does not fails here, while the
    // previous image is still shown; the holder keeps the pixels for the first display.
    j->DIBNeeded();
    jpeg = std::move(j);
    return true;
  }
  const Int64 row = BytesPerScanline(w, 24);
  UInt64 total = 0;
  if (!CheckedMul(static_cast<UInt64>(row), static_cast<UInt64>(h), total) ||
      total > static_cast<UInt64>(MaxImageBytes()))
    return false;
  auto b = NewBigImage();
  // Every row is decoded into: no white first.
  b->SetBitmapsForOverwrite(w, h, bbpf24bit);
  const Integer stripRows = b->StripHeight();
  const auto& strips = b->Strips();
  j->DecodeRows([&](Integer y) {
    if (cancel && cancel->load(std::memory_order_relaxed)) throw ELoadCancelled();
    return strips[static_cast<size_t>(y / stripRows)]->ScanLine(y % stripRows);
  });
  big = std::move(b);
  return true;
}

void MoveRowsIntoStrips(TBitmap& source, TBigBitmap& big) {
  // Strip by strip, each strip's source rows given back once copied: the file's picture and the
  // holder's are not both whole at once.
  const Integer w = source.Width();
  Integer top = 0;
  for (const auto& strip : big.Strips()) {
    CheckStopRequest();
    BitBlt(strip->Canvas().Handle(), 0, 0, w, strip->Height(), source.Canvas().Handle(), 0, top, SRCCOPY);
    top += strip->Height();
    source.ReleaseRowsAbove(top);
  }
  source.SetSize(0, 0);
}

void FillInBands(TBitmap& b, TColor color) {
  // A whole-picture fill of a large metafile takes longer than a stop may wait.
  constexpr Int64 kBandPixels = Int64{4} << 20;
  const Integer w = b.Width(), h = b.Height();
  const Integer bandRows = static_cast<Integer>(std::max<Int64>(1, kBandPixels / std::max(w, 1)));
  for (Integer top = 0; top < h; top += bandRows) {
    CheckStopRequest();
    FillRectWithColor(&b, 0, top, w, static_cast<Integer>(std::min<Int64>(h, Int64{top} + bandRows)) - 1,
                      color);
  }
}

namespace {
// What a decode produced, waiting to replace the current image.
struct TDecoded {
  TImageHolderKind Kind = ihkBitmap;
  std::unique_ptr<TJPEGImage> Jpeg;
  std::unique_ptr<TBigBitmap> Big;
  std::unique_ptr<TBitmap> Bitmap;  // the new WorkBitmap (ihkBitmap)
  Integer GifFrames = 0;
  bool Prompt = false;
  bool Icon = false;
  Integer IconNumber = 0;
  bool Pmd = false;  // a print-manager document: its layers come with the preview
  TPmdLayers PmdLayers{};
};

std::unique_ptr<TBitmap> NewWorkBitmap() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  return b;
}

// The bitmap of a file as the viewer holds it: 24 bits.
std::unique_ptr<TBitmap> To24Bit(std::unique_ptr<TBitmap> b) {
  if (b->PixelFormat() != pf24bit) b->SetPixelFormat(pf24bit);
  return b;
}

bool DecodeJpeg(const std::string& path, TDecoded& d) {
  if (!LoadJpegFile(path, d.Jpeg, d.Big)) return false;
  d.Kind = d.Big ? ihkBigBitmap : ihkJpeg;
  return true;
}

std::unique_ptr<TBitmap> LoadPlainBitmap(const std::string& path) {
  auto b = std::make_unique<TBitmap>();
  try {
    b->LoadFromFile(path);
    return b;
  } catch (const Exception& e) {
    qCInfo(lcLoad) << QString::fromStdString(path) << "plain bitmap reader:" << e.what();
    return nullptr;
  }
}

bool DecodeBmp(const std::string& path, TDecoded& d) {
  auto big = NewBigImage();
  bool fallback = false;
  Integer w = 0, h = 0;
  std::unique_ptr<TBitmap> plain, other;
  if (GetBmpBitDepth(path) > 15) {
    try {
      big->LoadFromFile(path);
      w = big->Width();
      h = big->Height();
    } catch (const Exception& e) {
      qCInfo(lcLoad) << QString::fromStdString(path) << "big bitmap reader:" << e.what();
      fallback = true;
    }
  } else {
    plain = LoadPlainBitmap(path);
    if (!plain) {
      other = std::make_unique<TBitmapEx>();
      other->LoadFromFile(path);  // raises when no reader takes the file
    }
    TBitmap& source = plain ? *plain : *other;
    w = source.Width();
    h = source.Height();
    if (BmpGoesBig(w, h)) {
      big->SetBitmapsForOverwrite(w, h, bbpf24bit);
      MoveRowsIntoStrips(source, *big);
    }
  }
  if (fallback || !BmpGoesBig(w, h)) {
    // The plain bitmap's read of the file; when it cannot read it, what the other reader made.
    if (!plain && !other) plain = LoadPlainBitmap(path);
    if (!plain && other) plain = std::move(other);
    if (!plain && !big->Empty()) {
      plain = std::make_unique<TBitmap>();
      plain->Assign(big.get());
    }
    // Neither reader produced pixels: a failure, not an empty image shown as loaded.
    if (!plain || plain->Empty()) return false;
    d.Kind = ihkBitmap;
    d.Bitmap = To24Bit(std::move(plain));
    return true;
  }
  d.Kind = ihkBigBitmap;
  d.Big = std::move(big);
  return true;
}

// The first frame covers the whole picture with opaque pixels: the background under it never shows, so
// filling it first would only write the picture's memory twice.
bool FirstFramePaintsAll(TGIFImage& gif) {
  const TGIFSubImage* frame = gif.Frames().GetFrame(0);
  return frame && !frame->IsBlank() && !(gif.DrawOptions & gpoTile) &&
         !((gif.DrawOptions & gpoTransparent) && frame->Transparent()) && frame->Left() == 0 &&
         frame->Top() == 0 && frame->Width() == gif.Width() && frame->Height() == gif.Height();
}

bool DecodeGif(const std::string& path, TDecoded& d) {
  TGIFImage gif;
  gif.LoadFromFile(path);
  if (gif.Empty()) return false;
  // The first frame only: drawing never starts an animation here.
  gif.DrawOptions = static_cast<TGIFPaintOptions>(gif.DrawOptions & ~gpoAnimate);
  const bool paintsAll = FirstFramePaintsAll(gif);
  if (paintsAll) {
    // The frame's 8-bit rendering is made before the 24-bit picture, and the frame's own indices are
    // given back once it is: the decode holds the two 8-bit pictures or one of them and the 24-bit one,
    // never all three.
    TGIFSubImage* frame = gif.Frames().GetFrame(0);
    if (frame->RenderedBitmap()) frame->FreePixels();
  }
  auto b = NewWorkBitmap();
  b->SetSize(gif.Width(), gif.Height());
  if (!paintsAll) FillRectWithColor(b.get(), 0, 0, gif.Width(), gif.Height(), ReadBackgroundColor());
  b->Canvas().Draw(0, 0, &gif);
  d.Bitmap = std::move(b);
  d.GifFrames = gif.Frames().GetItemCount();
  return true;
}

bool DecodeMag(const std::string& path, TDecoded& d) {
  TMAGImage mag;
  mag.LoadFromFile(path);
  auto b = NewWorkBitmap();
  // Taken over, not copied: the decoded picture is the image's only once.
  b->Exchange(*mag.GetBitmap());
  d.Bitmap = To24Bit(std::move(b));
  return true;
}

// A prompt that cannot be read leaves the image loaded, without the prompt command.
bool HasPrompt(const std::string& path) {
  try {
    return !ReadAiPromptText(path).empty();
  } catch (const Exception&) {
    return false;
  }
}

bool DecodePng(const std::string& path, TDecoded& d) {
  auto b = NewWorkBitmap();
  // An unreadable PNG is a failed load, not an unchanged picture counted as loaded.
  if (!LoadBitmapWithGdiplusHandle(path, b.get(), SwapRedBlue(ReadBackgroundColor()))) return false;
  d.Bitmap = To24Bit(std::move(b));
  d.Prompt = HasPrompt(path);
  return true;
}

bool DecodeMetafile(const std::string& path, TDecoded& d) {
  TMetafile mf;
  mf.LoadFromFile(path);
  auto b = NewWorkBitmap();
  b->SetSize(mf.Width(), mf.Height());
  FillInBands(*b, ReadBackgroundColor());
  b->Canvas().Draw(0, 0, &mf);
  d.Bitmap = std::move(b);
  return true;
}

bool DecodeWithPlugins(const std::string& path, const std::string& ext, TDecoded& d) {
  TSPIBitmap picture;
  picture.LoadFromFile(path);
  const Integer w = picture.Width(), h = picture.Height();
  if (JpegGoesBig(w, h)) {
    UInt64 total = 0;
    if (!CheckedMul(static_cast<UInt64>(BytesPerScanline(w, 24)), static_cast<UInt64>(h), total) ||
        total > static_cast<UInt64>(MaxImageBytes()))
      return false;
    auto big = NewBigImage();
    big->SetBitmaps(w, h, bbpf24bit);
    big->Canvas().Draw(0, 0, &picture);
    d.Kind = ihkBigBitmap;
    d.Big = std::move(big);
  } else {
    auto b = NewWorkBitmap();
    b->SetSize(w, h);
    BitBlt(b->Canvas().Handle(), 0, 0, w, h, picture.Canvas().Handle(), 0, 0, SRCCOPY);
    d.Bitmap = std::move(b);
  }
  if (ext == ".PNG") d.Prompt = HasPrompt(path);
  return true;
}

bool DecodePmd(const std::string& path, const TPmdLayers& shown, TDecoded& d) {
  auto b = NewWorkBitmap();
  d.PmdLayers = shown;
  ReadPmdDocument(path, *b, d.PmdLayers);
  d.Bitmap = To24Bit(std::move(b));
  d.Pmd = true;
  return true;
}
}  // namespace

namespace {
bool DecodeIcon(TForm1& form, const std::string& path, TDecoded& d) {
  const TZelkorFolders& f = Folders();
  const Integer n = InstanceNumber();
  if (!DirectoryExists(f.WorkFolder + zk::kIconFolder)) CreateDir(f.WorkFolder + zk::kIconFolder);
  const std::string folder = zk::IconFolder(f.WorkFolder, n);
  if (PathEntryExists(folder)) DeleteFolderTree(folder);
  CreateDir(folder);
  WriteIniString(zk::kSection, "DllFileName", path);
  WriteIniInteger(zk::kSection, "ZelkorNo", n);
  form.CallToolsLibrary(tcIconLoad);
  if (!FileExists(folder + "Icon0.bmp")) return false;
  const std::string chosen = ChooseIconBitmap(folder);
  auto b = LoadPlainBitmap(chosen);
  if (!b || b->Empty()) return false;
  d.Bitmap = To24Bit(std::move(b));
  d.Icon = true;
  d.IconNumber = IconNumberOf(chosen);
  return true;
}
}  // namespace

bool TForm1::DecodeImageFile(const std::string& path, const std::string& displayName, TAheadPicture* ahead) {
  TDocument& doc = Document();
  const std::string ext = UpperCase(ExtractExtensionW(path));
  const bool jpeg = ext == ".JPG" || ext == ".JPEG" || ext == ".JPE" || ext == ".JFIF";
  TDecoded d;
  bool ok = false, raised = false;
  try {
    if (ahead) {
      d.Jpeg = std::move(ahead->Jpeg);
      d.Big = std::move(ahead->Big);
      d.Kind = d.Big ? ihkBigBitmap : ihkJpeg;
      ok = d.Big || d.Jpeg;
    } else if (jpeg && !doc.PluginClaimsJpeg)
      ok = DecodeJpeg(path, d);
    else if (ext == ".BMP")
      ok = DecodeBmp(path, d);
    else if (ext == ".GIF")
      ok = DecodeGif(path, d);
    else if (ext == ".MAG")
      ok = DecodeMag(path, d);
    else if (ext == ".PNG" && !doc.PluginClaimsPng)
      ok = DecodePng(path, d);
    else if (ext == ".ICO")
      ok = DecodeIcon(*this, path, d);
    else if (ext == ".EMF" || (ext == ".WMF" && !doc.PluginClaimsWmf))
      ok = DecodeMetafile(path, d);
    else if (ext == ".PMD")
      ok = DecodePmd(path, doc.PmdLayers, d);
    else
      ok = DecodeWithPlugins(path, ext, d);
  } catch (const std::exception& e) {
    // A decoder's error or an image too large to allocate.
    qCWarning(lcLoad) << QString::fromStdString(path) << e.what();
    ok = false;
    raised = true;
  }
  if (!ok) {
    if (!raised) qCWarning(lcLoad) << QString::fromStdString(path) << "no reader made an image of it";
    ShowErrorMessage(ExtractFileName(displayName) + "は開けません。");
    return false;
  }

  // A picture that no window can show even at its first zoom is not shown: one message, and the image
  // shown before stays (reopened at that zoom it would only meet the limit again).
  TSize size;
  if (d.Kind == ihkJpeg && d.Jpeg)
    size = {d.Jpeg->Width(), d.Jpeg->Height()};
  else if (d.Kind == ihkBigBitmap && d.Big)
    size = {d.Big->Width(), d.Big->Height()};
  else if (d.Bitmap)
    size = {d.Bitmap->Width(), d.Bitmap->Height()};
  if (!ShowableAtFirstZoom(size.cx, size.cy)) {
    qCWarning(lcLoad) << QString::fromStdString(displayName) << size.cx << "x" << size.cy
                      << "is larger than a window at its first zoom";
    ShowErrorMessage("このサイズは表示出来ません。読込サイズに戻します。");
    return false;
  }

  // The image is complete: it replaces the one shown.
  const TImageHolderKind previous = CurrentHolder(Document());
  if (d.Pmd) {
    doc.PmdLayers = d.PmdLayers;
    doc.PmdLoaded = true;
  }
  Item(mi::StableDiffusion1)->SetEnabled(d.Prompt);
  doc.GifFrameCount = d.GifFrames;
  Item(mi::I5)->SetVisible(d.Icon);
  if (d.Icon) doc.IconNumber = d.IconNumber;
  Item(mi::GIF1)->SetEnabled(false);
  Item(mi::GIF1)->SetVisible(false);
  Item(mi::GIF2)->SetVisible(false);
  if (d.GifFrames > 1) {
    Item(mi::GIF1)->SetVisible(true);
    Item(mi::GIF2)->SetVisible(true);
    Item(mi::GIF1)->SetEnabled(true);
    if (ReadSetting("GifStartMode") == 1) {
      if (doc.SuppressGifAutoStartOnce)
        doc.SuppressGifAutoStartOnce = false;
      else
        doc.GifAutoStart = true;
    }
  }
  switch (d.Kind) {
    case ihkJpeg:
      doc.JpegHolder = std::move(d.Jpeg);
      doc.HoldsJpeg = true;
      doc.HoldsBig = false;
      break;
    case ihkBigBitmap:
      doc.BigImage = std::move(d.Big);
      doc.HoldsJpeg = false;
      doc.HoldsBig = true;
      doc.BigLoaded = true;
      break;
    case ihkBitmap:
      if (d.Bitmap) doc.WorkBitmap->Exchange(*d.Bitmap);
      doc.WorkBitmap->SetPixelFormat(pf24bit);
      doc.HoldsJpeg = false;
      doc.HoldsBig = false;
      break;
  }
  // The holder that had the previous image and has not the new one gives its memory back.
  if (previous == ihkJpeg && d.Kind != ihkJpeg) ReleaseJpegImage();
  if (previous == ihkBigBitmap && d.Kind != ihkBigBitmap) {
    doc.BigImage->Assign(nullptr);
    doc.BigLoaded = false;
  }
  return true;
}

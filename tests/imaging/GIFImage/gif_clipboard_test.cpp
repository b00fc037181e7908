// The "GIF Image" clipboard format beside the bitmap of the first frame.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/ui/Clipboard.h"
#include "tests/imaging/GIFImage/GifClassTestUtil.h"

using namespace gifclass;

TEST(GifClipboard, CopyPlacesBitmapAndGifAndReadsBack) {
  InitializeGIFUnit();
  // A global table narrower than a frame's local one: the header must still describe what is written.
  auto gif = Animation(4, 3, {clBlack, clWhite}, {{1, 1, 2, 2, 1, 1, 7}, {0, 0, 4, 3, 0, 2, 4}});
  TGIFSubImage* second = gif->Frames().GetFrame(1);
  for (int i = 0; i < 200; ++i) second->ColorMap().AppendColor(RGB(i, 255 - i, 3));
  std::memset(second->Pixels(), 150, static_cast<size_t>(second->PixelsSize()));
  const Bytes saved = SaveBytes(*gif);

  Clipboard().Assign(gif.get());
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->hasFormat("image/gif"));
  EXPECT_TRUE(m->hasFormat("image/bmp"));
  const QByteArray bytes = m->data("image/gif");
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), saved) << "the stream exactly as saved";

  // The bitmap is frame 0 over the logical screen.
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(CF_BITMAP, Clipboard().GetAsHandle(CF_BITMAP), nullptr);
  EXPECT_EQ(Picture(bitmap, {{'k', clBlack}, {'w', clWhite}}), "kkkk/kwwk/kwwk");

  TGIFImage back;
  back.LoadFromClipboardFormat(GIFClipboardFormat(), {}, nullptr);
  ASSERT_EQ(back.Frames().GetItemCount(), 2);
  EXPECT_EQ(SaveBytes(back), saved);
  EXPECT_EQ(FrameColors(*back.Frames().GetFrame(1)), FrameColors(*second));

  // The bitmap format gives a one-frame image.
  TGIFImage fromBitmap;
  fromBitmap.LoadFromClipboardFormat(CF_BITMAP, {}, nullptr);
  EXPECT_EQ(fromBitmap.Frames().GetItemCount(), 1);
  EXPECT_EQ(fromBitmap.Width(), 4);
}

TEST(GifClipboard, Failures) {
  InitializeGIFUnit();
  auto gif = Animation(2, 2, {clBlack, clWhite}, {{0, 0, 2, 2, 1}});
  TClipboardFormat format = 0;
  TClipboardData data;
  HPALETTE palette = nullptr;
  // Placing the GIF needs the clipboard open, as the clipboard's own Assign has it.
  try {
    gif->SaveToClipboardFormat(format, data, palette);
    ADD_FAILURE() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Failed to store GIF on clipboard");
  }
  DeleteObject(palette);

  TGIFImage empty;
  format = 0;
  data.clear();
  empty.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, 0) << "nothing for an empty image";

  TGIFImage image;
  for (TClipboardFormat f : {static_cast<TClipboardFormat>(CF_TEXT), GIFClipboardFormat()}) {
    try {
      image.LoadFromClipboardFormat(f, f == CF_TEXT ? TClipboardData{'a', 0} : TClipboardData{}, nullptr);
      ADD_FAILURE() << "no exception for format " << f;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "未対応のクリップボード データです");
    }
    Clipboard().Clear();
  }
}

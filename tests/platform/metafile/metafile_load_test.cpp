// Reading: sizes from each header kind, the empty state, and refusal of broken or hostile files.
#include <gtest/gtest.h>

#include "tests/platform/metafile/MetafileTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace mftest;

// A frame extent is right minus left, so the offset frame from -500 to 1500 counts as 2000
// hundredths of a millimetre, or 76 pixels.
TEST(MetafileLoad, SizeFromEachHeaderKind) {
  struct Case {
    const char* what;
    Bytes bytes;
    Integer width, height, mmWidth, mmHeight;
    bool enhanced;
  };
  // EMF: Round(frame extent * 96 / 2540): 1270 -> 48, 1000 -> 37.8 -> 38, 3175 -> 120, 2000 -> 75.6 -> 76.
  // Placeable WMF: MulDiv(extent, 96, inch); 1440 units per inch: 720 -> 48, 100 -> 6.67 -> 7.
  // Plain WMF: the first window extent.
  WmfWriter plain(false, 0, 0);
  // The first extent fixes the size and the later 10 by 10 must not replace it. Its negative
  // height flips the axis and counts by magnitude, giving 300 by 200.
  plain.WindowOrg(0, 0).WindowExt(300, -200).WindowExt(10, 10);
  // The millimetre columns are in hundredths: 300 pixels * 2540 / 96 = 7937.5, rounded to 7938,
  // and 100 units at 1440 per inch give 176.
  const Case cases[] = {
      {"emf 48x48", EmfWriter(48, 48).Finish(), 48, 48, 1270, 1270, true},
      {"emf frame", EmfWriter(24, 24).Frame(0, 0, 1000, 3175).Finish(), 38, 120, 1000, 3175, true},
      {"emf offset frame", EmfWriter(24, 24).Frame(-500, 100, 1500, 2100).Finish(), 76, 76, 2000, 2000, true},
      {"wmf 96 ppi", WmfWriter(true, 48, 30).Finish(), 48, 30, 1270, 794, false},
      {"wmf 1440 ppi", WmfWriter(true, 720, 100, 1440).Finish(), 48, 7, 1270, 176, false},
      {"plain wmf", plain.Finish(), 300, 200, 7938, 5292, false},
  };
  for (const auto& c : cases) {
    TMetafile mf;
    Load(mf, c.bytes);
    EXPECT_FALSE(mf.Empty()) << c.what;
    EXPECT_EQ(mf.Width(), c.width) << c.what;
    EXPECT_EQ(mf.Height(), c.height) << c.what;
    EXPECT_EQ(mf.MMWidth(), c.mmWidth) << c.what;
    EXPECT_EQ(mf.MMHeight(), c.mmHeight) << c.what;
    EXPECT_EQ(mf.Enhanced(), c.enhanced) << c.what;
  }
}

TEST(MetafileLoad, EmptyStateAndRoundTrip) {
  TMetafile mf;
  EXPECT_TRUE(mf.Empty());
  EXPECT_EQ(mf.Width(), 0);
  // The bitmap starts out black, so a pixel that is still black shows that drawing the empty
  // metafile left the canvas untouched.
  TBitmap b(4, 4, pf24bit);
  mf.Draw(b.Canvas(), TRect{0, 0, 4, 4});  // nothing to draw, nothing raised
  EXPECT_EQ(b.GetPixelColor(0, 0), kBlack);

  const Bytes bytes =
      EmfWriter(24, 24).CreateBrush(1, 0, Rgb(0, 0, 255)).Select(1).Rectangle(0, 0, 5, 5).Finish();
  Load(mf, bytes);
  // Saving must give back the loaded bytes unchanged. The size is asserted first because the
  // comparison reads that many bytes from the stream's memory.
  TMemoryStream out;
  mf.SaveToStream(out);
  ASSERT_EQ(out.Size(), static_cast<Int64>(bytes.size()));
  EXPECT_EQ(0, std::memcmp(out.Memory(), bytes.data(), bytes.size()));

  TMetafile copy;
  copy.Assign(&mf);
  EXPECT_EQ(copy.Width(), 24);
  EXPECT_TRUE(copy.Enhanced());
  // Clearing the source after the assignment shows that the copy keeps its picture independently.
  mf.Clear();
  EXPECT_TRUE(mf.Empty());
  EXPECT_FALSE(copy.Empty());
}

TEST(MetafileLoad, FromFileThroughTheGraphicBase) {
  zktest::TempDir dir;
  const Bytes bytes = WmfWriter(true, 96, 48).Finish();
  zktest::WriteFile(dir.file("a.wmf"), std::string(bytes.begin(), bytes.end()));
  TMetafile mf;
  mf.LoadFromFile(dir.file("a.wmf"));
  EXPECT_EQ(mf.Width(), 96);
  EXPECT_EQ(mf.Height(), 48);
}

TEST(MetafileLoad, BrokenFilesAreRefused) {
  // Both base files are well formed, so each damaged copy below differs from a loadable file by
  // one fault.
  const Bytes emf = EmfWriter(48, 48).CreateBrush(1, 0, 0xFF).Select(1).Rectangle(0, 0, 9, 9).Finish();
  const Bytes wmf =
      WmfWriter(true, 48, 48).Objects(1).CreateBrush(0, 0xFF).Select(0).Rectangle(0, 0, 9, 9).Finish();
  WmfWriter noExt(false, 0, 0);
  noExt.WindowOrg(0, 0);

  std::vector<std::pair<std::string, Bytes>> bad = {
      {"empty", {}},
      {"not a metafile", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}},
      {"plain wmf without extent", noExt.Finish()},
  };
  // Every cut of each file short of its end.
  for (size_t cut : {size_t{4}, size_t{40}, size_t{90}, size_t{120}, emf.size() - 4, emf.size() - 1})
    bad.push_back({"emf cut at " + std::to_string(cut), Bytes(emf.begin(), emf.begin() + cut)});
  for (size_t cut : {size_t{10}, size_t{22}, size_t{30}, wmf.size() - 6, wmf.size() - 1})
    bad.push_back({"wmf cut at " + std::to_string(cut), Bytes(wmf.begin(), wmf.begin() + cut)});

  Bytes hugeRecord = emf;  // the first record after the header claims 2 GiB
  // An EMF record starts with a 4-byte type followed by its 4-byte size, hence the offset 108 + 4.
  Set32(hugeRecord, 108 + 4, 0x80000000u);
  bad.push_back({"emf record claiming a huge size", hugeRecord});
  Bytes hugeFile = emf;  // the header claims more bytes than there are
  Set32(hugeFile, 48, 0xFFFFFFF0u);
  bad.push_back({"emf header claiming a huge file", hugeFile});
  Bytes zeroRecord = emf;
  // A record of size zero would never move a reader on to the next one.
  Set32(zeroRecord, 108 + 4, 0);
  bad.push_back({"emf record of size zero", zeroRecord});
  Bytes hugeWmfRecord = wmf;  // first record after the 22 + 18 header bytes
  // WMF sizes count 16-bit words, so this value doubles to almost 4 GiB in bytes.
  Set32(hugeWmfRecord, 40, 0x7FFFFFFFu);
  bad.push_back({"wmf record claiming a huge size", hugeWmfRecord});
  Bytes zeroInch = wmf;
  Set16(zeroInch, 14, 0);
  bad.push_back({"placeable wmf with zero units per inch", zeroInch});
  // The frame is valid but wide: 40000 * 2540 / 96 gives 1058333, which converts back to about
  // 40000 pixels. It therefore expects the size message instead of the invalid-file one.
  bad.push_back(
      {"emf beyond the largest picture", EmfWriter(24, 24).Frame(0, 0, 40000 * 2540 / 96, 2540).Finish()});
  bad.push_back({"emf with an inverted frame", EmfWriter(24, 24).Frame(100, 0, 0, 100).Finish()});

  for (const auto& [what, bytes] : bad) {
    TMetafile mf;
    try {
      Load(mf, bytes);
      // Reached only if the load returns without throwing. An exception of another type is not
      // caught here and fails the test.
      ADD_FAILURE() << what << " was accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(),
                   what == "emf beyond the largest picture" ? zk::kImageTooLargeMessage : kInvalidMetafile)
          << what;
    }
    EXPECT_TRUE(mf.Empty()) << what;
  }
}

TEST(MetafileLoad, FailedLoadKeepsThePreviousPicture) {
  TMetafile mf;
  Load(mf, WmfWriter(true, 48, 24).Finish());
  // Three bytes are too short for any header, and the sizes of the earlier picture must survive
  // the exception.
  EXPECT_THROW(Load(mf, Bytes{1, 2, 3}), EInvalidGraphic);
  EXPECT_EQ(mf.Width(), 48);
  EXPECT_EQ(mf.Height(), 24);
}

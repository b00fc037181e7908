/*
 * Checks the reading of print-manager documents, first the rules for key names, paper sizes and
 * page height, then whole documents written by the fixture and read back. A good document yields
 * its preview and a table of layers scaled to the preview's height. A damaged one must raise an
 * exception and leave the caller's bitmap, the caller's layers and the file as they were. The last
 * test copies single streams out of an open container.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PmdFixture.h"
#include "common/PmdDocument.h"
#include "tests/imaging/STGMANGR/GsfWriter.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(PmdRules, KeysPaperAndPageHeight) {
  EXPECT_EQ(IndexedKey("Existence", 7), "Existence0007");
  EXPECT_EQ(IndexedKey("Existence", 102), "Existence0102");
  // These values match 96 pixels per inch with the fraction dropped: 297 / 25.4 * 96 is about
  // 1122.5, and 148 gives about 559.4.
  EXPECT_EQ(MmToPixels(297), 1122);
  EXPECT_EQ(MmToPixels(148), 559);

  TPaperSize p;
  PaperSizeInfo(43, p);
  EXPECT_EQ(p.DisplayName, "はがき 100x148mm");
  EXPECT_EQ(p.HeightMm, 148);
  PaperSizeInfo(256, p);  // user-defined keeps the sizes the record had
  EXPECT_EQ(p.CodeName, "DMPAPER_USER");
  EXPECT_EQ(p.HeightMm, 148);
  // Unlike the user-defined number, 10 clears the record, so the width of 100 from the first call
  // does not linger.
  PaperSizeInfo(10, p);
  EXPECT_EQ(p.CodeName, "");
  EXPECT_EQ(p.WidthMm, 0);

  // SaveVer decides which key gives the height. In these rows 3 and 0 take PaperSizeHeight, even
  // when a paper name is also there, while 1 and 2 look the paper name up. A missing height or an
  // unknown name falls back to 297.
  struct Case {
    const char* settings;
    Integer heightMm;
  } cases[] = {{"", 297},
               {"SaveVer=3\r\n", 297},
               {"SaveVer=3\r\nPaperSizeHeight=200\r\nPaperSizeNumber=DMPAPER_A5\r\n", 200},
               {"SaveVer=0\r\nPaperSizeHeight=120\r\n", 120},  // 0 - 1 is above 1 unsigned
               {"SaveVer=2\r\nPaperSizeNumber=DMPAPER_A5_ROTATED\r\n", 148},
               {"SaveVer=1\r\nPaperSizeNumber=DMPAPER_USER\r\nPaperSizeUserHeight=99\r\n", 99},
               {"SaveVer=1\r\nPaperSizeNumber=DMPAPER_NOTHING\r\n", 297}};
  for (const Case& c : cases)
    EXPECT_EQ(PmdPageHeightMm(TIniDocument(std::string("[Main]\r\n") + c.settings)), c.heightMm)
        << c.settings;
}

class PmdDocumentTest : public ::testing::Test {
 protected:
  zktest::TempDir dir;
};

TEST_F(PmdDocumentTest, PreviewAndLayersScaledToIt) {
  // Slot 0 is marked as not existing, slot 1 sets every field, and slot 102 sets only a width.
  const std::string settings =
      "Existence0000=0\r\nImgX0000=10\r\nLayerType0000=4\r\n"
      "Existence0001=1\r\nLayerType0001=2\r\nImgX0001=100\r\nImgY0001=51\r\nImgW0001=33\r\nImgH0001=7\r\n"
      "ImgPosition0001=3\r\nCgType0001=5\r\nMetaData0001=6\r\nHsPng0001=1\r\nHsGif0001=1\r\n"
      "Existence0102=1\r\nImgW0102=9\r\n";
  // The scale is the preview height over the page height in pixels. The first page is 297 mm or
  // 1122 pixels, which gives 1.0; A5 rotated is 148 mm or 559 pixels, so a preview of 1118 gives
  // 2.0.
  struct Case {
    const char* paper;
    int previewHeight;
    double scale;
  } cases[] = {{"SaveVer=3\r\n", 1122, 1.0},
               {"SaveVer=1\r\nPaperSizeNumber=DMPAPER_A5_ROTATED\r\n", 1118, 2.0}};
  for (const Case& c : cases) {
    const std::string path = dir.file("doc.pmd");
    pmdtest::WriteDocument(path, pmdtest::Bmp(3, c.previewHeight), std::string(c.paper) + settings);
    TBitmap preview;
    TPmdLayers layers{};
    layers[5] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // a slot that does not exist keeps what it had
    ASSERT_NO_THROW(ReadPmdDocument(path, preview, layers));
    EXPECT_EQ(preview.Height(), c.previewHeight);
    EXPECT_EQ(preview.GetPixelColor(1, 1), 0x0001FF);
    const auto s = [&](int v) { return static_cast<Integer>(v * c.scale); };
    EXPECT_EQ(layers[0], (TPmdLayer{0, 4, s(10), 0, 0, 0, 0, 0, 0, 0, 0}));  // slot 0 always read
    // Only position and size are scaled; the types, ImgPosition, the metadata number and the two
    // flags come through as stored.
    EXPECT_EQ(layers[1], (TPmdLayer{1, 2, s(100), s(51), s(33), s(7), 3, 5, 6, 1, 1}));
    // Slot 5 has no keys in the document. It keeps its old contents except for the seventh field,
    // the one ImgPosition fills, which goes from 6 to 0.
    EXPECT_EQ(layers[5], (TPmdLayer{0, 1, 2, 3, 4, 5, 0, 7, 8, 9, 10}));
    EXPECT_EQ(layers[102].Width, s(9));
  }
}

TEST_F(PmdDocumentTest, DamagedDocumentsChangeNothing) {
  const std::string goodPreview = pmdtest::Pack(pmdtest::Bmp(2, 4));
  const std::string goodIni = pmdtest::Pack("[Main]\r\nExistence0001=1\r\nImgX0001=5\r\n");
  // Cutting at the end leaves the 4-byte length as it was, so only the zlib stream is incomplete.
  std::string cut = goodPreview.substr(0, goodPreview.size() - 6);
  std::string huge = goodPreview;
  // The length is little-endian, so byte 3 is its highest: 0x41 there makes it at least
  // 0x41000000.
  huge[3] = 0x41;  // a length of more than 1 GiB
  std::string unbacked = goodPreview;
  unbacked[3] = 0x3F;  // under the cap, but more than the data could ever inflate to
  // A 2 x 4 picture whose stream inflates to 16 MB: more than any picture of that header can need.
  const std::string padded = pmdtest::Pack(pmdtest::Bmp(2, 4) + std::string(16 << 20, '\0'));
  // A header beyond the pixel limit: refused before its rows are inflated.
  std::string wide = pmdtest::Bmp(2, 4);
  // Bytes 18 to 21 of a BMP file hold the width, low byte first, so this makes it 0x7FFFFFFF.
  wide[18] = wide[19] = wide[20] = static_cast<char>(0xFF), wide[21] = 0x7F;
  std::string longer = goodPreview;
  longer[0] = static_cast<char>(longer[0] + 1);  // inflates to fewer bytes than it claims
  // Each row has a single defect, named in what, and is otherwise good, so a row that fails points
  // at one check. In the last row both streams unpack, but a page height of 0 leaves nothing to
  // divide the preview height by.
  struct Case {
    const char* what;
    std::vector<gsftest::Node> nodes;
  } cases[] = {
      {"bad zlib", {{"Sample.bmp", false, "\x10\0\0\0garbage!", {}}, {"Save.ini", false, goodIni, {}}}},
      {"cut zlib", {{"Sample.bmp", false, cut, {}}, {"Save.ini", false, goodIni, {}}}},
      {"length beyond the cap", {{"Sample.bmp", false, huge, {}}, {"Save.ini", false, goodIni, {}}}},
      {"length the data cannot hold",
       {{"Sample.bmp", false, unbacked, {}}, {"Save.ini", false, goodIni, {}}}},
      {"short inflate", {{"Sample.bmp", false, longer, {}}, {"Save.ini", false, goodIni, {}}}},
      {"inflates past its picture", {{"Sample.bmp", false, padded, {}}, {"Save.ini", false, goodIni, {}}}},
      {"preview beyond the pixel limit",
       {{"Sample.bmp", false, pmdtest::Pack(wide), {}}, {"Save.ini", false, goodIni, {}}}},
      {"settings inflate past 16 MB",
       {{"Sample.bmp", false, goodPreview, {}},
        {"Save.ini", false, pmdtest::Pack("[Main]\r\n" + std::string(17 << 20, ';')), {}}}},
      {"no settings", {{"Sample.bmp", false, goodPreview, {}}}},
      {"no preview", {{"Save.ini", false, goodIni, {}}}},
      {"preview not a picture",
       {{"Sample.bmp", false, pmdtest::Pack("BMnope"), {}}, {"Save.ini", false, goodIni, {}}}},
      {"zero page height",
       {{"Sample.bmp", false, goodPreview, {}},
        {"Save.ini", false, pmdtest::Pack("[Main]\r\nSaveVer=5\r\nPaperSizeHeight=0\r\n"), {}}}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("bad.pmd");
    gsftest::Write(path, c.nodes);
    // Contents and times are taken once the file is written and compared after the failed read,
    // since reading must not touch the document.
    const std::string bytes = zktest::ReadFile(path);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The width of 7 here and the X of 42 below are markers: if either changes, the read wrote to
    // its outputs before it failed.
    TBitmap preview(7, 7, pf24bit);
    TPmdLayers layers{};
    layers[1].X = 42;
    EXPECT_THROW(ReadPmdDocument(path, preview, layers), Exception) << c.what;
    EXPECT_EQ(preview.Width(), 7) << c.what;
    EXPECT_EQ(layers[1].X, 42) << c.what;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(zktest::ReadFile(path), bytes) << c.what;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
  }
  // The temporaries made by make_unique live until the end of the full expression, so both
  // references stay valid throughout the call.
  EXPECT_THROW(
      ReadPmdDocument(dir.file("missing.pmd"), *std::make_unique<TBitmap>(), *std::make_unique<TPmdLayers>()),
      EPmdError);
  struct stat st {};
  EXPECT_NE(::stat(dir.file("missing.pmd").c_str(), &st), 0) << "reading never creates a document";
}

TEST_F(PmdDocumentTest, ExtractedStreams) {
  const std::string path = dir.file("doc.pmd");
  const std::string bmp = pmdtest::Bmp(2, 3);
  pmdtest::WriteDocument(path, bmp, "SaveVer=3\r\n");
  TStgManager m;
  ASSERT_TRUE(m.OpenRoot(path));
  // The extension of the target decides the form: .JPG gets the stream as stored, while .bmp gets
  // the unpacked picture.
  ExtractStorageStream(m, "Sample.bmp", dir.file("copy.JPG"));
  EXPECT_EQ(zktest::ReadFile(dir.file("copy.JPG")), pmdtest::Pack(bmp));  // byte for byte, prefix included
  ExtractStorageStream(m, "Sample.bmp", dir.file("page.bmp"));
  EXPECT_EQ(zktest::ReadFile(dir.file("page.bmp")), bmp);
  // A stream name that the container lacks raises an error.
  EXPECT_THROW(ExtractStorageStream(m, "Nothing", dir.file("x.bmp")), EPmdError);
}

}  // namespace

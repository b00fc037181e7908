#include "viewer/document/FolderList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <random>

#include "common/Folders.h"
#include "common/Settings.h"
#include "imaging/BigBitmap/BigBitmap.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StringList.h"
#include "platform/graphics/JpegImage.h"
#include "tests/support/AllocationProbe.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/document/DecodeAhead.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"

namespace {
using namespace loadtest;

std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> r;
  for (const auto& p : paths) r.push_back(ExtractFileName(p));
  return r;
}

TEST(FolderOrder, NameAndTimeOrders) {
  using V = std::vector<std::string>;
  struct Case {
    std::vector<TFolderEntry> entries;
    Integer sort, turn;
    V expected;
  } cases[] = {
      {{{"c", 1}, {"A", 1}, {"b", 1}}, 0, 0, {"A", "b", "c"}},
      {{{"c", 1}, {"A", 1}, {"b", 1}}, 1, 0, {"A", "b", "c"}},  // all equal: name order
      {{{"A", 5}, {"B", 5}, {"C", 3}}, 1, 0, {"C", "B", "A"}},  // a pass starts from its own entry
      {{{"A", 2}, {"B", 1}, {"C", 3}}, 1, 0, {"B", "A", "C"}},
      {{{"A", 2}, {"B", 1}, {"C", 3}}, 1, 1, {"C", "A", "B"}},  // newest first
      {{{"a.jpg", 1}, {"B.jpg", 1}, {"A.jpg", 1}}, 0, 0, {"A.jpg", "a.jpg", "B.jpg"}},
      {{{"a.jpg", 1}, {"B.jpg", 1}, {"A.jpg", 1}}, 0, 1, {"B.jpg", "a.jpg", "A.jpg"}},
      {{}, 1, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(OrderFolderEntries(c.entries, c.sort, c.turn), c.expected);
}

// The selection sort the time order stands for: pass q starts from entry q, an entry replaces the
// candidate only when strictly earlier, and a taken entry gets a time later than any file.
std::vector<size_t> SelectionTimeOrder(std::vector<TDateTime> times) {
  std::vector<size_t> order;
  for (size_t q = 0; q < times.size(); ++q) {
    size_t candidate = q;
    for (size_t n = 0; n < times.size(); ++n)
      if (times[n] < times[candidate]) candidate = n;
    order.push_back(candidate);
    times[candidate] = 2920000.0;
  }
  return order;
}

TEST(FolderOrder, TheTimeOrderEqualsTheSelectionSort) {
  using V = std::vector<size_t>;
  struct Case {
    std::vector<TDateTime> times;
    V expected;
  } cases[] = {
      {{5, 5, 3}, {2, 1, 0}},
      {{5, 3, 5}, {1, 0, 2}},
      {{}, {}},
      {{7}, {0}},
      {{2, 2, 2}, {0, 1, 2}},
      {{4, 3, 2, 1}, {3, 2, 1, 0}},
      {{1, 3, 1, 3, 1}, {0, 2, 4, 3, 1}},
      {{3, 1, 3, 1}, {1, 3, 2, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectionTimeOrder(c.times), c.expected);
    EXPECT_EQ(TimeSortOrder(c.times), c.expected);
  }
  // Many ties: tables drawn from a few distinct times.
  std::mt19937 rng(36);
  for (int t = 0; t < 400; ++t) {
    std::vector<TDateTime> times(rng() % 40);
    const unsigned distinct = 1 + rng() % 5;
    for (auto& x : times) x = 40000.0 + (rng() % distinct) * 0.25;
    ASSERT_EQ(TimeSortOrder(times), SelectionTimeOrder(times)) << t;
  }
}

TEST(FolderOrder, LookupAndNeighbours) {
  TStringList list;
  for (const char* s : {"/d/A.jpg", "/d/a.jpg", "/d/b.jpg"}) list.Add(s);
  EXPECT_EQ(FindInFolderList(list, "/d/a.jpg"), 1);  // the exact name before its case twin
  EXPECT_EQ(FindInFolderList(list, "/d/B.JPG"), 2);
  EXPECT_EQ(FindInFolderList(list, "/d/x.jpg"), -1);
  struct Case {
    Integer i, direction, expected;
  } cases[] = {{0, 1, 2}, {0, 2, 1}, {2, 2, 0}, {1, 1, 0}, {-1, 1, 2}, {-1, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(NeighbourIndex(c.i, 3, c.direction), c.expected) << c.i;
  EXPECT_EQ(NeighbourIndex(0, 1, 2), 0);  // one file: itself again
}

struct Browse : ViewerFixture {
  TForm1* f = nullptr;
  std::string dir;
  TForm1& Start() {
    SetViewerCountSource([] { return 1; });
    f = &Create({});
    boxes.clear();
    dir = files.path() + "/";
    return *f;
  }
  void Touch(const std::string& path, time_t seconds) {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }
  void Open(const std::string& path) {
    ASSERT_TRUE(f->OpenImage(path));
    Form1->Document().CurrentName = path;
    f->ResetViewAfterLoad();
    f->RefreshFolderList();
  }
  std::string Current() { return ExtractFileName(Form1->Document().CurrentName); }
};

TEST_F(Browse, TheListTakesImageFilesInTheOrderTheSettingsName) {
  TForm1& form = Start();
  for (auto [name, time] : {std::pair{"b.jpg", 500}, {"A.PNG", 500}, {"c.bmp", 300}, {"d.txt", 100}})
    zktest::WriteFile(dir + name, "x"), Touch(dir + name, time);
  ForceDirectories(dir + "folder.jpg");
  ASSERT_EQ(::symlink((dir + "c.bmp").c_str(), (dir + "link.gif").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "none.bmp").c_str(), (dir + "dangling.bmp").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "pipe.png").c_str(), 0600), 0);
  Touch(dir, 1000);  // a settled folder: the list is kept, and a new order must still rebuild it
  using V = std::vector<std::string>;
  struct Case {
    Integer sort, turn;
    V expected;
  } cases[] = {
      {0, 0, {"A.PNG", "b.jpg", "c.bmp", "link.gif"}},   {0, 1, {"link.gif", "c.bmp", "b.jpg", "A.PNG"}},
      {1, 0, {"c.bmp", "link.gif", "A.PNG", "b.jpg"}},   {1, 1, {"b.jpg", "A.PNG", "link.gif", "c.bmp"}},
      {-1, -1, {"A.PNG", "b.jpg", "c.bmp", "link.gif"}},  // out of range: by name, not reversed
  };
  for (const auto& c : cases) {
    WriteIniInteger("Zelkor", "FileSortType", c.sort);
    WriteIniInteger("Zelkor", "FileTurnType", c.turn);
    form.BuildFolderFileList(dir);
    EXPECT_EQ(Names(Form1->Document().FolderList->Items()), c.expected) << c.sort << " " << c.turn;
  }
}

TEST_F(Browse, PreviousAndNextWrapAtBothEnds) {
  TForm1& form = Start();
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) WriteBmp(dir + n, 30, 20);
  Open(dir + "b.bmp");
  EXPECT_TRUE(form.Item(mi::N19)->Enabled());
  using V = std::vector<std::string>;
  V seen;
  for (TMenuId item : {mi::F2, mi::F2, mi::F2, mi::F1, mi::F1, mi::F1, mi::F1}) {
    form.Item(item)->Click();
    seen.push_back(Current());
  }
  EXPECT_EQ(seen, (V{"c.bmp", "a.bmp", "b.bmp", "a.bmp", "c.bmp", "b.bmp", "a.bmp"}));
  EXPECT_TRUE(boxes.empty());

  // Disabled, the commands do nothing (keys and buttons reach them through the items).
  form.Item(mi::F2)->SetEnabled(false);
  form.F2Click(nullptr);
  EXPECT_EQ(Current(), "a.bmp");
}

TEST_F(Browse, TheListIsKeptUntilTheFolderChangesAndFilesAddedOrRemovedBetweenStepsAreSeen) {
  TForm1& form = Start();
  for (const char* n : {"a.bmp", "c.bmp"}) WriteBmp(dir + n, 8, 8);
  Touch(dir, 1000);
  Open(dir + "a.bmp");
  const int builds = Form1->Document().FolderListCache.Builds();
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "a.bmp");
  EXPECT_EQ(Form1->Document().FolderListCache.Builds(), builds);  // listed once for all three

  WriteBmp(dir + "b.bmp", 8, 8);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "b.bmp");
  Touch(dir, 2000);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  ASSERT_TRUE(DeleteFile(dir + "a.bmp"));
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "b.bmp");
  Touch(dir, 3000);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  // The folder's modification time set back as a copy tool does: its change time still tells.
  WriteBmp(dir + "d.bmp", 8, 8);
  Touch(dir, 3000);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "d.bmp");
}

// The picture shown is the file's own: the working bitmap equals a fresh decode of it.
bool ShowsFile(const std::string& path) {
  TJPEGImage j;
  j.Performance = jpBestSpeed;
  j.LoadFromFile(path);
  return SamePixels(*Form1->Document().WorkBitmap, j.Bitmap());
}

TEST_F(Browse, APictureDecodedAheadIsShownOnlyWhileItsFileHoldsWhatWasDecoded) {
  TForm1& form = Start();
  for (auto [name, seed] : {std::pair{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}, {"d.jpg", 4}})
    WriteJpeg(dir + name, 40, 30, static_cast<Byte>(seed));
  Open(dir + "a.jpg");
  form.Item(mi::F2)->Click();
  Form1->Document().Ahead.WaitIdle();
  EXPECT_EQ(Form1->Document().Ahead.AheadPath(), dir + "c.jpg");

  // Rewritten in place with its old modification time: the bytes tell.
  struct stat before;
  ASSERT_EQ(::stat((dir + "c.jpg").c_str(), &before), 0);
  WriteJpeg(dir + "c.jpg", 40, 30, 9);
  Touch(dir + "c.jpg", before.st_mtim.tv_sec);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.jpg");
  EXPECT_TRUE(ShowsFile(dir + "c.jpg"));
  Form1->Document().Ahead.WaitIdle();
  EXPECT_EQ(Form1->Document().Ahead.AheadPath(), dir + "d.jpg");

  // Replaced by another file under its name.
  WriteJpeg(dir + "new.tmp", 40, 30, 7);
  ASSERT_EQ(::rename((dir + "new.tmp").c_str(), (dir + "d.jpg").c_str()), 0);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "d.jpg");
  EXPECT_TRUE(ShowsFile(dir + "d.jpg"));

  // Unchanged: shown from the worker; the other direction drops it.
  Form1->Document().Ahead.WaitIdle();
  EXPECT_EQ(Form1->Document().Ahead.AheadPath(), dir + "a.jpg");
  form.Item(mi::F1)->Click();
  EXPECT_EQ(Current(), "c.jpg");
  EXPECT_TRUE(ShowsFile(dir + "c.jpg"));
  Form1->Document().Ahead.WaitIdle();
  EXPECT_EQ(Form1->Document().Ahead.AheadPath(), dir + "b.jpg");
  form.Item(mi::F1)->Click();
  EXPECT_EQ(Current(), "b.jpg");
  EXPECT_TRUE(ShowsFile(dir + "b.jpg"));

  // Another folder: nothing of this one stays ahead.
  zktest::TempDir other;
  WriteJpeg(other.path() + "/x.jpg", 40, 30, 5);
  ASSERT_TRUE(form.OpenImage(other.path() + "/x.jpg"));
  EXPECT_EQ(Form1->Document().Ahead.AheadPath(), "");
}

// The step compares the file with what was decoded through a small buffer: a copy of the whole file
// would cost the first step the first touch of its pages.
TEST_F(Browse, TakingThePictureAheadComparesTheFileWithoutACopyOfIt) {
  TForm1& form = Start();
  WriteJpeg(dir + "a.jpg", 40, 30, 1);
  WriteJpeg(dir + "b.jpg", 600, 400, 2);
  Open(dir + "a.jpg");
  form.DecodeNextAhead(2);
  form.Document().Ahead.WaitIdle();
  ASSERT_EQ(form.Document().Ahead.AheadPath(), dir + "b.jpg");
  zktest::AllocationProbe probe(zktest::ReadFile(dir + "b.jpg").size());
  EXPECT_TRUE(form.Document().Ahead.Take(dir + "b.jpg"));
  EXPECT_EQ(probe.BigCount(), 0u);
}

// A slideshow takes the window over: the neighbour prepared beside the picture it replaces goes.
TEST_F(Browse, StartingASlideshowDropsThePreparedNeighbour) {
  TForm1& form = Start();
  WriteJpeg(dir + "a.jpg", 40, 30, 1);
  WriteJpeg(dir + "b.jpg", 40, 30, 2);
  Open(dir + "a.jpg");
  form.DecodeNextAhead(2);
  form.Document().Ahead.WaitIdle();
  ASSERT_EQ(form.Document().Ahead.AheadPath(), dir + "b.jpg");
  form.Chrome().WelcomeShown = false;
  form.S1Click(nullptr);
  form.Timer2()->SetEnabled(false);
  EXPECT_TRUE(form.Slideshow().Running);
  EXPECT_EQ(form.Document().Ahead.AheadPath(), "");
}

TEST_F(Browse, ABigPictureDecodedAheadGoesToTheBigImage) {
  TForm1& form = Start();
  WriteJpeg(dir + "a.jpg", 40, 30, 1);
  WriteJpeg(dir + "b.jpg", 1700, 20, 2);
  Open(dir + "a.jpg");
  form.DecodeNextAhead(2);
  Form1->Document().Ahead.WaitIdle();
  ASSERT_EQ(Form1->Document().Ahead.AheadPath(), dir + "b.jpg");
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "b.jpg");
  ASSERT_TRUE(Form1->Document().HoldsBig);
  EXPECT_EQ(Form1->Document().BigImage->Width(), 1700);
  // A decode under way is stopped when the window goes.
  form.Item(mi::F2)->Click();
  form.DecodeNextAhead(2);
  form.FormDestroy();
  EXPECT_EQ(form.Document().Ahead.AheadPath(), "");
}

// The neighbour's header is read before anything is allocated for it: one larger than the budget, or
// one that claims more than its file holds, is not prepared, and stepping onto it is an open of it.
TEST_F(Browse, ANeighbourIsPreparedOnlyWithinItsBudgetAndWhatItsFileHolds) {
  TForm1& form = Start();
  WriteJpeg(dir + "a.jpg", 64, 48, 1);
  WriteJpeg(dir + "c.jpg", 40, 30, 3);
  constexpr size_t kPictureSized = size_t{16} << 20;
  for (auto [w, h] : {std::pair{16384, 16384}, {4000, 3000}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    WriteBytes(dir + "b.jpg", JpegClaimingSize(w, h));
    Open(dir + "a.jpg");
    form.Document().BrowseName.clear();  // the last round's step stopped on b.jpg
    {
      zktest::AllocationProbe probe(kPictureSized);
      form.DecodeNextAhead(2);
      form.Document().Ahead.WaitIdle();
      EXPECT_EQ(probe.BigCount(), 0u);
      EXPECT_LE(probe.PeakLive(), size_t{100} << 20);
    }
    EXPECT_EQ(form.Document().Ahead.AheadPath(), "");
    // The step says what an open says, and the picture shown stays.
    boxes.clear();
    form.Item(mi::F2)->Click();
    EXPECT_EQ(Current(), "a.jpg");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "b.jpgは開けません。");
    boxes.clear();
    EXPECT_FALSE(form.OpenImage(dir + "b.jpg"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "b.jpgは開けません。");
  }
  // A normal neighbour still is.
  Open(dir + "a.jpg");
  form.DecodeNextAhead(1);
  form.Document().Ahead.WaitIdle();
  EXPECT_EQ(form.Document().Ahead.AheadPath(), dir + "c.jpg");

  // The budget counts 24-bit rows: a picture one byte over it is left to the step.
  const UInt64 c24 = Picture24Bytes(40, 30);
  EXPECT_EQ(c24, 120u * 30u);
  // A progressive file's coefficients, held beside its picture while it decodes, count too.
  WriteBytes(dir + "p.jpg", EncodeJpegBgr(*Pattern(40, 30, 4), 90, true));
  const UInt64 coefficients = ReadJpegFileHeader(dir + "p.jpg").CoefficientBytes;
  EXPECT_GT(coefficients, 0u);
  EXPECT_EQ(ReadJpegFileHeader(dir + "c.jpg").CoefficientBytes, 0u);
  struct Case {
    const char* name;
    UInt64 budget;
    bool prepared;
  };
  for (const Case& c : {Case{"c.jpg", c24 - 1, false}, Case{"c.jpg", c24, true}, Case{"p.jpg", c24, false},
                        Case{"p.jpg", c24 + coefficients, true}}) {
    form.Document().Ahead.Start(dir + c.name, Folders().WorkFolder, InstanceNumber(), c.budget);
    form.Document().Ahead.WaitIdle();
    EXPECT_EQ(form.Document().Ahead.AheadPath(), c.prepared ? dir + c.name : "") << c.name << " " << c.budget;
    form.Document().Ahead.Drop();
  }
  EXPECT_EQ(AheadBudget(0), UInt64{192} << 20);
  EXPECT_EQ(AheadBudget(UInt64{300} << 20), UInt64{300} << 20);
}

TEST_F(Browse, ADeletedCurrentFileStepsToTheEnds) {
  TForm1& form = Start();
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp"}) WriteBmp(dir + n, 30, 20);
  Open(dir + "b.bmp");
  DeleteFile(dir + "b.bmp");
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "a.bmp");
  Open(dir + "c.bmp");
  DeleteFile(dir + "c.bmp");
  form.Item(mi::F1)->Click();
  EXPECT_EQ(Current(), "a.bmp");  // the last that is left
}

TEST_F(Browse, ABrokenFileIsSteppedOverWhileTheImageShownStaysCurrent) {
  TForm1& form = Start();
  WriteBmp(dir + "a.bmp", 30, 20, 1);
  zktest::WriteFile(dir + "b.bmp", "broken");
  WriteBmp(dir + "c.bmp", 30, 20, 2);
  Open(dir + "a.bmp");
  ASSERT_TRUE(form.Item(mi::Save1)->Enabled());

  form.Item(mi::F2)->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "b.bmpは開けません。");
  // The overwrite command still names the image shown, never the file that failed.
  EXPECT_EQ(Current(), "a.bmp");
  EXPECT_TRUE(form.Item(mi::Save1)->Enabled());
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(0, 0), RGB(1, 0, 1));

  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  EXPECT_EQ(Form1->Document().WorkBitmap->GetPixelColor(0, 0), RGB(2, 0, 2));

  boxes.clear();
  form.Item(mi::F1)->Click();  // back over the broken one
  form.Item(mi::F1)->Click();
  EXPECT_EQ(Current(), "a.bmp");
  EXPECT_EQ(boxes.size(), 1u);

  // A browse position left by a failure is forgotten once another image becomes current.
  form.Item(mi::F1)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  form.Item(mi::F1)->Click();  // fails on b
  Open(dir + "a.bmp");
  form.Item(mi::F2)->Click();  // from a, not from b
  EXPECT_EQ(boxes.back().Text, "b.bmpは開けません。");
}

TEST_F(Browse, CaseTwinsAreBothVisited) {
  TForm1& form = Start();
  for (const char* n : {"A.bmp", "a.bmp", "b.bmp"}) WriteBmp(dir + n, 8, 8);
  Open(dir + "a.bmp");
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    form.Item(mi::F2)->Click();
    seen.push_back(Current());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b.bmp", "A.bmp", "a.bmp"}));
}

TEST_F(Browse, ANeighbourOfTheSameSizeKeepsTheZoom) {
  TForm1& form = Start();
  WriteBmp(dir + "a.bmp", 300, 200);
  WriteBmp(dir + "b.bmp", 300, 200);
  WriteBmp(dir + "c.bmp", 310, 200);
  Open(dir + "a.bmp");
  form.Item(mi::N2001)->Click();
  ASSERT_EQ(Form1->View().ZoomPercent, 200);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "b.bmp");
  EXPECT_EQ(Form1->View().ZoomPercent, 200);
  EXPECT_EQ(form.ClientWidth(), 600);
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "c.bmp");
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
}

TEST_F(Browse, InFitModeTheNeighbourIsFittedAndLeavingStillReturns) {
  TForm1& form = Start();
  WriteBmp(dir + "a.bmp", 1000, 500);
  WriteBmp(dir + "b.bmp", 700, 300);
  Open(dir + "a.bmp");
  form.SetBounds(140, 60, form.Width(), form.Height());
  form.ToggleFitScreen();
  form.Item(mi::F2)->Click();
  EXPECT_EQ(Current(), "b.bmp");
  EXPECT_TRUE(Form1->View().FitScreen);
  EXPECT_EQ(form.Item(mi::N18001)->Caption(), "274.285714%");
  EXPECT_EQ(Form1->Document().UndoBitmap->Width(), 700);  // the reset ran for the new image
  form.ToggleFitScreen();
  EXPECT_EQ(form.Left(), 140);
  EXPECT_EQ(form.Top(), 60);
  EXPECT_EQ(Form1->View().ZoomPercent, 100);
}

TEST_F(Browse, NewWindowVariantStartsAViewerBesideThisOne) {
  TForm1& form = Start();
  WriteBmp(dir + "a.bmp", 30, 20);
  WriteBmp(dir + "b.bmp", 30, 20);
  Open(dir + "a.bmp");
  form.SetBounds(300, 200, form.Width(), form.Height());
  form.Item(mi::N56)->Click();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0], (std::vector<std::string>{Folders().ProgramFolder + "Zelkor", dir + "b.bmp"}));
  EXPECT_EQ(Current(), "a.bmp");
  for (auto [key, value] : {std::pair{"CopyOpen", 1},
                            {"CopyOpenLeft", 300},
                            {"CopyOpenTop", 200},
                            {"CopyOpenOldWidth", 30},
                            {"CopyOpenOldHeight", 20},
                            {"CopyOpenOldZoomMode", 100}})
    EXPECT_EQ(ReadIniInteger("Zelkor", key, -1), value) << key;
  form.Item(mi::N55)->Click();  // previous of a: b again, the window keeps its image
  EXPECT_EQ(spawned.back().back(), dir + "b.bmp");
}

TEST_F(Browse, DuplicateOpenOfEachKindOfImage) {
  TForm1& form = Start();
  const TZelkorFolders& fo = Folders();

  // A missing file starts nothing and leaves no placement for the next viewer.
  Form1->Document().CurrentName = dir + "gone.bmp";
  form.C1Click(nullptr);
  EXPECT_TRUE(spawned.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "複製元のCGファイルがありません。");
  EXPECT_EQ(ReadIniInteger("Zelkor", "CopyOpen", 0), 0);

  // The clipboard image goes through the duplicate image file.
  QImage img(5, 4, QImage::Format_RGB32);
  img.fill(qRgb(1, 2, 3));
  QApplication::clipboard()->setImage(img);
  ASSERT_TRUE(form.OpenImage("ｸﾘｯﾌﾟﾎﾞｰﾄﾞ"));
  Form1->Document().CurrentName = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞ";
  form.C1Click(nullptr);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].back(), fo.WorkFolder + "ZelkorClipTemp.bmp");
  EXPECT_TRUE(FileExists(fo.WorkFolder + "ZelkorClipTemp.bmp"));

  // A range image is copied under a stamped name, a blank before ".bmp".
  ForceDirectories(fo.TempFolder);
  WriteBmp(fo.TempFolder + "範囲指定1.bmp", 6, 6);
  Form1->Document().CurrentName = fo.TempFolder + "範囲指定1.bmp";
  form.C1Click(nullptr);
  ASSERT_EQ(spawned.size(), 2u);
  const std::string copy = spawned[1].back();
  EXPECT_EQ(ExtractFilePath(copy), fo.TempFolder);
  EXPECT_EQ(copy.substr(copy.size() - 5), " .bmp");
  EXPECT_TRUE(IsRangeTempFile(copy));
  EXPECT_EQ(zktest::ReadFile(copy), zktest::ReadFile(fo.TempFolder + "範囲指定1.bmp"));

  // No image at all: a viewer without a file.
  Form1->Document().CurrentName.clear();
  form.C1Click(nullptr);
  EXPECT_EQ(spawned.back(), (std::vector<std::string>{fo.ProgramFolder + "Zelkor"}));
}
}  // namespace

#include "viewer/multiviewer/MultiViewer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCursor>
#include <map>

#include "common/Folders.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/StringList.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Timers.h"
#include "tests/viewer/loading/loading_images.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/chrome/Chrome.h"

namespace {
using V = std::vector<std::string>;

TEST(ViewerList, RegistrationDropsLinesOfOtherProgramsAndAddsItsOwnOnce) {
  const auto isViewer = [](Integer h) { return h == 222 || h == 333; };
  struct Case {
    V lines;
    V expected;
  } cases[] = {
      {{"111", "abc", "222", "", "333"}, {"222", "333"}},
      {{"222"}, {"222", "333"}},
      {{}, {"333"}},
      {{"333", "222", "999999999999"}, {"333", "222"}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepViewerLines(c.lines, 333, isViewer), c.expected);
}

TEST(ViewerList, OnlyRunningProcessesOfThisProgramCountAsViewers) {
  EXPECT_TRUE(IsWindowOfSameProgram(ViewerHandleOf(::getpid())));
  const pid_t other = SpawnProcess({"sleep", "30"});
  ASSERT_GT(other, 0);
  EXPECT_FALSE(IsWindowOfSameProgram(ViewerHandleOf(other)));
  ::kill(other, SIGKILL);
  EXPECT_FALSE(IsWindowOfSameProgram(::getpid()));  // the instance number is no window handle
  EXPECT_FALSE(IsWindowOfSameProgram(0));
  EXPECT_FALSE(IsWindowOfSameProgram(ViewerHandleOf(0x3ffffffe)));  // no such process
}

TEST(ViewerCommands, TextsAndTheNumbersReceiversAccept) {
  EXPECT_EQ(ViewerCommandText(vcSaveAll, 5, 1), "全画像を上書き保存");
  EXPECT_EQ(ViewerCommandText(vcCollectClipboard, 4711, 1), "4711");
  EXPECT_EQ(ViewerCommandText(vcMoveToMonitor, 4711, 1), "1");
  EXPECT_EQ(ViewerCommandText(vcArrange, 0, 0), "今の拡大率で全画像を整理");
  for (auto [text, n] :
       std::vector<std::pair<std::string, Integer>>{{"0", 0}, {"2", 2}, {"", -1}, {"x", -1}, {"-3", -1}})
    EXPECT_EQ(ParseMonitorNumber(text), n) << text;
  for (auto [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"12345", true}, {"", false}, {"../1", false}, {"1/..", false}, {"12a", false}, {"-1", false}})
    EXPECT_EQ(IsInstanceNumberText(text), ok) << text;
}

TEST(NextMonitor, KeepsTheOffsetUnlessItPassesTheNextMonitor) {
  std::vector<TMonitor> m(2);
  m[0].BoundsRect = Bounds(0, 0, 1920, 1080);
  m[1].BoundsRect = Bounds(1920, 0, 1280, 1024);
  m[1].MonitorNum = 1;
  struct Case {
    Integer from;
    TRect window;
    TPoint expected;
  } cases[] = {
      {0, Bounds(100, 50, 400, 300), {2020, 50}},
      {0, Bounds(1500, 1050, 400, 300), {1920 + 880, 724}},  // right and bottom edges meet the monitor's
      {1, Bounds(2000, 100, 400, 300), {80, 100}},           // the last one wraps to the first
      {0, Bounds(1280, 1024, 10, 10), {3200, 1024}},         // equal to the size is no overrun
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextMonitorPosition(m, c.from, c.window), c.expected) << c.window.Left;
  EXPECT_EQ(NextMonitorPosition({m[0]}, 0, Bounds(100, 50, 400, 300)), TPoint(100, 50));
}

TEST(ArrangeRules, IdentityZoomAndGroupStarts) {
  EXPECT_EQ(ArrangeIdentity(zk::kClipboardName, 4711, false), "_4711");
  EXPECT_EQ(ArrangeIdentity("/p/a.jpg", 4711, true), "/p/a.jpg");
  EXPECT_EQ(ArrangeIdentity("/p/gone.jpg", 4711, false), "");
  EXPECT_EQ(Trunc(ScalePercent(1040, 600, 50)), 86);
  EXPECT_EQ(Trunc(ScalePercent(1080, 600, 33)), 59);
  for (auto [z, c] :
       std::vector<std::pair<Int64, Integer>>{{0, 1}, {-5, 1}, {86, 86}, {800, 800}, {5400, 800}})
    EXPECT_EQ(ClampArrangeZoom(z), c);
  for (auto [line, start] : std::vector<std::pair<std::string, bool>>{{"/home/u/a.jpg", true},
                                                                      {"C:\\a.jpg", true},
                                                                      {"_12", true},
                                                                      {"rel.jpg", false},
                                                                      {"600", false},
                                                                      {"", false}})
    EXPECT_EQ(IsArrangeGroupStart(line), start) << line;
}

TEST(ArrangeRules, SortKeepsGroupsWholeInNameOrder) {
  struct Case {
    V list, expected;
  } cases[] = {
      {{"/u/b.jpg", "800", "600", "_1234", "400", "300", "/u/A.png", "1000", "200"},
       {"/u/A.png", "1000", "200", "/u/b.jpg", "800", "600", "_1234", "400", "300"}},
      // a line that starts no group stays with the group before it
      {{"/u/b.jpg", "1", "2", "rel.jpg", "3", "4", "/u/a.jpg", "5", "6"},
       {"/u/a.jpg", "5", "6", "/u/b.jpg", "1", "2", "rel.jpg", "3", "4"}},
      // equal first lines: the first of them, once per occurrence
      {{"/u/x.jpg", "1", "1", "/u/x.jpg", "2", "2"}, {"/u/x.jpg", "1", "1", "/u/x.jpg", "1", "1"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SortWindowEntries(c.list), c.expected);
}

TEST(ArrangeRules, ColumnsFromTheTopLeftOfTheWorkArea) {
  const TSize cell{102, 34};
  V out;
  // Three images on 1920 x 1040 at 86 %: they fill the first column from the top.
  ASSERT_TRUE(
      LayoutArrangeColumns({"/p/a.jpg", "800", "600", "/p/b.jpg", "400", "300", "/p/c.jpg", "1000", "200"},
                           86, Bounds(0, 0, 1920, 1040), cell, out));
  EXPECT_EQ(out, (V{"86", "/p/a.jpg", "0", "0", "/p/b.jpg", "0", "516", "/p/c.jpg", "0", "774"}));
  // A full column starts the next one at the widest window of the last; cells are at least cell.
  ASSERT_TRUE(
      LayoutArrangeColumns({"/a", "800", "600", "/b", "400", "300", "/c", "1000", "200", "/d", "10", "10"},
                           100, Bounds(1920, 40, 2000, 700), cell, out));
  EXPECT_EQ(out,
            (V{"100", "/a", "1920", "40", "/b", "2720", "40", "/c", "2720", "340", "/d", "2720", "540"}));
  // What does not fit moves nothing.
  EXPECT_FALSE(LayoutArrangeColumns({"/a", "800", "600", "/b", "400", "300"}, 100, Bounds(0, 0, 1100, 700),
                                    cell, out));
  EXPECT_FALSE(LayoutArrangeColumns({"/a", "800", "600"}, 100, Bounds(0, 0, 799, 700), cell, out));
  // A group cut short takes the smallest cell.
  ASSERT_TRUE(LayoutArrangeColumns({"/a"}, 100, Bounds(0, 0, 500, 500), cell, out));
  EXPECT_EQ(out, (V{"100", "/a", "0", "0"}));
}

// One real form; the other viewers are played by the test through the links.
struct AllViewers : ViewerFixture {
  std::vector<std::pair<Integer, TCopyData>> sent;
  std::map<Integer, std::function<void(const TCopyData&)>> others;
  TForm1* f = nullptr;
  std::string image;
  V noticesAtSend;  // the notice panel's caption as each message went out ("" while hidden)

  void TearDown() override {
    SetViewerLinks({});
    ViewerFixture::TearDown();
  }
  TPanel& Notice() { return *f->Controls().PanelSlideShowStop; }
  // The notice shows that text and hides itself after 1.5 s.
  void ExpectPassingNotice(const std::string& text) {
    EXPECT_TRUE(Notice().Visible());
    EXPECT_EQ(Notice().Caption(), text);
    ASSERT_NE(f->NoticeTimer(), nullptr);
    EXPECT_TRUE(f->NoticeTimer()->Enabled());
    EXPECT_EQ(f->NoticeTimer()->Interval(), 1500u);
  }
  // Opens an 800 x 600 bitmap; the other viewers are listed before it.
  TForm1& Start(std::vector<Integer> handles, Integer w = 800, Integer h = 600) {
    image = files.file("own.bmp");
    loadtest::Pattern(w, h, 1)->SaveToFile(image);
    SetViewerLinks({[this](Integer target, const TCopyData& d) {
                      sent.emplace_back(target, d);
                      noticesAtSend.push_back(Notice().Visible() ? Notice().Caption() : "");
                      if (auto it = others.find(target); it != others.end() && it->second) it->second(d);
                      return true;
                    },
                    [this](Integer h) { return h == f->Handle() || others.count(h) > 0; }});
    // Start-up of a first viewer empties the work folder: the others are listed afterwards.
    f = &Create({image});
    boxes.clear();
    TStringList list;
    for (Integer x : handles) list.Add(std::to_string(x));
    list.Add(std::to_string(f->Handle()));
    list.SaveToFile(Work() + zk::kWindowListFile);
    return *f;
  }
  V Lines(const std::string& name) {
    TStringList l;
    l.LoadFromFile(Work() + name);
    return l.Items();
  }
  void Append(const std::string& name, const V& add) {
    V l = Lines(name);
    l.insert(l.end(), add.begin(), add.end());
    TStringList s;
    for (const auto& x : l) s.Add(x);
    s.SaveToFile(Work() + name);
  }
};

TEST_F(AllViewers, RegistrationKeepsOtherViewersAndPutsItselfLast) {
  others[0x40000001] = {};
  TForm1& form = Start({0x40000001, 77, 0x40000002});
  TStringList list;
  for (const char* l : {"1073741825", "77", "1073741826"}) list.Add(l);
  list.SaveToFile(Work() + zk::kWindowListFile);
  RegisterWindowHandle(form);
  EXPECT_EQ(Lines(zk::kWindowListFile), (V{"1073741825", std::to_string(form.Handle())}));
}

TEST_F(AllViewers, OverwriteAllCountsTheSavedViewersAndShowsProgress) {
  const Integer a = 0x40000001, b = 0x40000002;
  others[a] = [&](const TCopyData&) { Append(zk::kSavedFilesListFile, {"/p/a.jpg"}); };
  others[b] = [&](const TCopyData&) {};  // could not save
  TForm1& form = Start({a, b});
  ASSERT_TRUE(form.Item(mi::Save1)->Enabled());
  zktest::WriteFile(Work() + zk::kSavedFilesListFile, "stale\r\n");
  form.Item(mi::N64)->Click();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, a);
  EXPECT_EQ(sent[1].first, b);
  EXPECT_EQ(sent[0].second.Code, Cardinal{vcSaveAll});
  EXPECT_EQ(sent[0].second.Text, "全画像を上書き保存");
  EXPECT_EQ(sent[0].second.Sender, form.Handle());
  // The progress stays up while the others save; then two of three saved: the other that could and this one.
  EXPECT_EQ(noticesAtSend, (V{"上書中…1/3", "上書中…2/3"}));
  ExpectPassingNotice("2枚上書きしました");
  EXPECT_EQ(Lines(zk::kSavedFilesListFile), (V{"/p/a.jpg", image}));
}

TEST_F(AllViewers, ACommandArrivingWhileABroadcastWaitsSendsNothingOfItsOwn) {
  const Integer a = 0x40000001, b = 0x40000002;
  // While the first receiver works, a command for all images comes in (a key, or another viewer's
  // message): it acts on this viewer alone, and the broadcast goes on to the second receiver.
  others[a] = [&](const TCopyData&) { f->Item(mi::N18)->Click(); };
  others[b] = {};
  TForm1& form = Start({a, b});
  form.Item(mi::N15)->Click();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second.Code, Cardinal{vcShow});
  EXPECT_EQ(sent[1].second.Code, Cardinal{vcShow});
  EXPECT_EQ(sent[1].first, b);
}

TEST_F(AllViewers, ASingleViewerSendsNothingAndShowsNoProgress) {
  TForm1& form = Start({});
  form.Item(mi::N64)->Click();
  form.Item(mi::N63)->Click();
  EXPECT_TRUE(sent.empty());
  ExpectPassingNotice("1枚上書きしました");
}

TEST_F(AllViewers, CopyAllCollectsExistingFilesOfTheOthers) {
  const Integer a = 0x40000001;
  others[a] = [&](const TCopyData& d) {
    EXPECT_EQ(d.Code, Cardinal{vcCopyFiles});
    Append(zk::kCopyListFile, {"/p/a.jpg"});
  };
  TForm1& form = Start({a});
  // A list of an earlier copy: the copy file beside it goes, the list starts again.
  zktest::WriteFile(Work() + zk::kCopyListFile, "/p/old.jpg\r\n");
  zktest::WriteFile(Work() + zk::kCopyFile, "x");
  form.N62Click(nullptr);
  EXPECT_EQ(Lines(zk::kCopyListFile), (V{image, "/p/a.jpg"}));
  EXPECT_FALSE(FileExists(Work() + zk::kCopyFile));
  ExpectPassingNotice("2枚コピーしました");
}

// Close-all ends the viewers of this display; a viewer that lives on (another display) keeps the range
// picture it shows and its line in the window list. Pictures nobody shows go, and so does the list once
// no viewer is left in it.
TEST_F(AllViewers, CloseAllLeavesTheViewersThatLiveOnTheirRangePicturesAndLines) {
  for (const bool survivor : {true, false}) {
    TForm1& form = Start({});
    const std::string temp = Folders().TempFolder;
    const std::string own = temp + "範囲指定20261218110000001.bmp",
                      theirs = temp + "範囲指定20261218110000002.bmp",
                      nobodys = temp + "範囲指定20261218110000003.bmp", other = temp + "other.bmp";
    for (const std::string& p : {own, theirs, nobodys, other}) zktest::WriteFile(p, "BM");
    form.Document().CurrentName = own;
    form.Document().KeepRangePictureInUse();
    pid_t live = -1;
    V list{"1073741827"};  // a viewer gone long ago
    if (survivor) {
      live = SpawnProcess({"sh", "-c", "exec sleep 60 <\"$1\"", "sh", theirs});
      ASSERT_GT(live, 0);
      for (int i = 0; i < 1000 && FilesOpenInOtherProcesses({theirs}, {::getpid()}).empty(); ++i)
        ::usleep(10000);
      ASSERT_EQ(FilesOpenInOtherProcesses({theirs}, {::getpid()}), V{theirs});
      others[ViewerHandleOf(live)] = {};
      list.push_back(std::to_string(ViewerHandleOf(live)));
    }
    list.push_back(std::to_string(form.Handle()));
    TStringList l;
    for (const auto& x : list) l.Add(x);
    l.SaveToFile(Work() + zk::kWindowListFile);
    form.N54Click(nullptr);
    EXPECT_FALSE(FileExists(own));
    EXPECT_FALSE(FileExists(nobodys));
    EXPECT_EQ(FileExists(theirs), survivor);
    EXPECT_TRUE(FileExists(other));
    if (survivor)
      EXPECT_EQ(Lines(zk::kWindowListFile), V{std::to_string(ViewerHandleOf(live))});
    else
      EXPECT_FALSE(FileExists(Work() + zk::kWindowListFile));
    if (live > 0) ::kill(live, SIGKILL);
    others.clear();
  }
}

TEST_F(AllViewers, ReceiversAddToExchangeListsTheSenderMadeAndNothingElse) {
  TForm1& form = Start({});
  const Integer sender = 0x40000001;
  // No list yet: the receiver does not make one.
  form.WMCopyData({vcCopyFiles, sender, "全ファイルをコピー"});
  EXPECT_FALSE(FileExists(Work() + zk::kCopyListFile));
  zktest::WriteFile(Work() + zk::kCopyListFile, "/p/first.jpg\r\n");
  form.WMCopyData({vcCopyFiles, sender, "全ファイルをコピー"});
  EXPECT_EQ(Lines(zk::kCopyListFile), (V{"/p/first.jpg", image}));
  // A receiver's save shows its notice only while it saves.
  form.WMCopyData({vcSaveAll, sender, "全画像を上書き保存"});
  EXPECT_FALSE(Notice().Visible());
  // A clipboard hand-over never leaves the hand-over folder, whatever the text names.
  Form1->Document().CurrentName = zk::kClipboardName;
  Form1->Commands().ClipboardStamp = "20260101_1200_00_000";
  ForceDirectories(Work() + "Clipboard/");
  for (const char* text : {"..", "../..", "1/../..", ""}) form.WMCopyData({vcCollectClipboard, sender, text});
  EXPECT_TRUE(ListFolder(Work() + "Clipboard/").empty());
  EXPECT_FALSE(FileExists(Work() + "20260101_1200_00_000.bmp"));
  ForceDirectories(Work() + "Clipboard/4711/");
  form.WMCopyData({vcCollectClipboard, sender, "4711"});
  EXPECT_TRUE(FileExists(Work() + "Clipboard/4711/20260101_1200_00_000.bmp"));
  EXPECT_TRUE(FileExists(Work() + "Clipboard/4711/20260101_1200_00_000.ini"));
  // Unknown codes and a monitor number that is no number change nothing.
  const TPoint before{form.Left(), form.Top()};
  form.WMCopyData({1234, sender, "x"});
  form.WMCopyData({vcMoveToMonitor, sender, "zwei"});
  EXPECT_EQ((TPoint{form.Left(), form.Top()}), before);
}

TEST_F(AllViewers, MoveAllMovesTheViewersOfTheSendersMonitor) {
  const Integer a = 0x40000001;
  others[a] = {};
  TForm1& form = Start({a}, 40, 30);
  form.SetBounds(100, 50, form.Width(), form.Height());
  ASSERT_EQ(MonitorNumberOfWindow(form), 0);
  // Told to move the windows of monitor 1, this one on monitor 0 stays.
  form.WMCopyData({vcMoveToMonitor, a, "1"});
  EXPECT_EQ(form.Left(), 100);
  form.WMCopyData({vcMoveToMonitor, a, "0"});
  EXPECT_EQ((TPoint{form.Left(), form.Top()}), TPoint(2020, 50));
  // The initiator sends its own monitor number and moves itself on.
  form.Item(mi::N21)->Click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.Text, "1");
  EXPECT_EQ((TPoint{form.Left(), form.Top()}), TPoint(100, 50));
}

TEST_F(AllViewers, ArrangeLaysEveryViewerOutAtOneZoom) {
  const Integer b = 0x40000001, c = 0x40000002;
  V arranged;
  others[b] = [&](const TCopyData& d) {
    if (d.Code == vcCollectSize) Append(zk::kArrangeListFile, {"/p/b.bmp", "400", "300"});
    if (d.Code == vcArrange) arranged = Lines(zk::kArrangeListFile);
  };
  others[c] = [&](const TCopyData& d) {
    if (d.Code == vcCollectSize) Append(zk::kArrangeListFile, {"/p/c.bmp", "1000", "200"});
  };
  TForm1& form = Start({b, c});
  // The compact buttons: no cell is raised to the large button column's height.
  Form1->Chrome().BtnMode = 0;
  const TRect area = GetMonitorWorkArea(0);
  ASSERT_EQ(area, Bounds(0, 0, 1920, 1080));
  form.Item(mi::N504)->Click();  // two per column
  EXPECT_TRUE(boxes.empty());
  // 1080 x 0.5 / 600 x 100 = 90; sorted by name, the own file last.
  EXPECT_EQ(arranged, (V{"90", "/p/b.bmp", "0", "0", "/p/c.bmp", "0", "270", image, "0", "450"}));
  EXPECT_EQ(Form1->View().ZoomPercent, 90);
  EXPECT_EQ((TPoint{form.Left(), form.Top()}), TPoint(0, 450));
  EXPECT_FALSE(FileExists(Work() + zk::kArrangeListFile));

  // Chosen with a mouse button held, the monitor under the cursor takes them (1280 x 1024 on the right).
  QCursor::setPos(2000, 500);
  SetKeyHeldSource([](Word vk) { return vk == VK_LBUTTON; });
  form.Item(mi::N504)->Click();
  SetKeyHeldSource(nullptr);
  ASSERT_GE(arranged.size(), 3u);
  EXPECT_EQ(arranged[0], "85");  // 1024 x 0.5 / 600 x 100
  EXPECT_EQ(arranged[2], "1920");
  EXPECT_EQ(form.Left(), 1920);
}

TEST_F(AllViewers, ArrangeThatCannotWorkSaysWhyAndMovesNothing) {
  const Integer b = 0x40000001;
  others[b] = [&](const TCopyData& d) {
    if (d.Code == vcCollectSize) Append(zk::kArrangeListFile, {"/p/wide.bmp", "90000", "600"});
  };
  TForm1& form = Start({b});
  form.SetBounds(300, 200, form.Width(), form.Height());
  form.Item(mi::N504)->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "画像がディスプレイに入りきりません");
  EXPECT_EQ((TPoint{form.Left(), form.Top()}), TPoint(300, 200));
  // Nobody takes part: a viewer whose file is gone.
  others.clear();
  DeleteFile(image);
  boxes.clear();
  form.Item(mi::N504)->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "整理できる画像がありません。");
}
}  // namespace

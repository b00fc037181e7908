// ZelkorTL3.so as the viewer meets it: loaded by absolute path with dlopen, exports looked up by name and
// called on the GUI thread of an application that the library did not create.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "common/ToolsLibrary.h"
#include "platform/graphics/Bitmap.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/DialogDriver.h"

namespace {
using Library = zktest::ToolsLibrary;

std::string RealLibrary() { return zktest::BinDir() + "/" + tl3::kLibraryFile; }

struct LibraryTest : ::testing::Test {
  zktest::PrivateEnvironment env;
  zktest::TempDir files;
  std::string log = files.file("boxes.log");
  void SetUp() override { ::setenv("ZK_TEST_MESSAGE_LOG", log.c_str(), 1); }
  void TearDown() override { ::unsetenv("ZK_TEST_MESSAGE_LOG"); }
  std::string Boxes() const { return zktest::ReadFile(log); }
};

int LibraryWidgets() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->property("zelkorToolsLibrary").toBool()) ++n;
  return n;
}
}  // namespace

TEST_F(LibraryTest, EveryExportAnswersWithTheResultOfItsTableRow) {
  Library lib(RealLibrary());
  ASSERT_NE(lib.handle, nullptr);
  const std::string image = files.file("tool.bmp");
  {
    TBitmap b(3, 2);
    b.SaveToFile(image);
  }
  struct Row {
    const char* name;
    Integer result;
  };
  // Windows that are not built yet answer as their cancel path does; windows that are, are closed by
  // their frame as soon as they show.
  zktest::DialogDriver closer({}, true);
  const Row rows[] = {
      {tl3::kLightContrast, 1},  {tl3::kColorBalance, 1},  {tl3::kHsvChange, 1},   {tl3::kGammaRevise, 1},
      {tl3::kRastaOperation, 1}, {tl3::kGridPrint, 1},     {tl3::kCgFileList, -1}, {tl3::kJpgSave, 1},
      {tl3::kFileChange, -1},    {tl3::kFileChangeEX, -1}, {tl3::kOption, 1},      {tl3::kRangeColor, 1},
      {tl3::kSdProperty, 1},     {tl3::kDeleteCgFile, 1},  {tl3::kGrayScale, 0},   {tl3::kColorReverse, 0}};
  for (const Row& r : rows) {
    tl3::TExport f = lib.Export(r.name);
    ASSERT_NE(f, nullptr) << r.name;
    EXPECT_EQ(f(image.c_str()), r.result) << r.name;
  }
  auto test = reinterpret_cast<tl3::TTestExport>(dlsym(lib.handle, tl3::kTestTL));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test(123, 456), 0);
  EXPECT_NE(Boxes().find("\tTEST\n"), std::string::npos) << Boxes();
  // Nothing but the table is visible: the library's own copies of the shared code stay private.
  EXPECT_EQ(dlsym(lib.handle, "_Z22InitializeGraphicsUnitv"), nullptr);
  EXPECT_EQ(dlsym(lib.handle, "_Z11ClampToByted"), nullptr);
  EXPECT_EQ(LibraryWidgets(), 0);
}

TEST_F(LibraryTest, GreyAndNegativeRewriteTheFileInPlace) {
  Library lib(RealLibrary());
  ASSERT_NE(lib.handle, nullptr);
  const std::string path = files.file("pixels.bmp");
  auto write = [&] {
    TBitmap b(3, 1);
    b.SetPixelColor(0, 0, RGB(255, 0, 0));
    b.SetPixelColor(1, 0, RGB(0, 0, 255));
    b.SetPixelColor(2, 0, RGB(10, 200, 30));
    b.SaveToFile(path);
  };
  auto read = [&](Integer x) {
    TBitmap b;
    b.LoadFromFile(path);
    return b.GetPixelColor(x, 0);
  };
  write();
  EXPECT_EQ(lib.Export(tl3::kGrayScale)(path.c_str()), 0);
  EXPECT_EQ(read(0), RGB(76, 76, 76));
  EXPECT_EQ(read(1), RGB(29, 29, 29));
  EXPECT_EQ(read(2), RGB(124, 124, 124));  // 2.98912 + 117.3222 + 3.43434 = 123.7457
  write();
  EXPECT_EQ(lib.Export(tl3::kColorReverse)(path.c_str()), 0);
  EXPECT_EQ(read(0), RGB(0, 255, 255));
  EXPECT_EQ(read(2), RGB(245, 55, 225));
  // A file that is not a bitmap: the error stays inside, the file is left alone.
  zktest::WriteFile(path, "not a bitmap");
  EXPECT_NE(lib.Export(tl3::kGrayScale)(path.c_str()), 0);
  EXPECT_EQ(zktest::ReadFile(path), "not a bitmap");
  EXPECT_NE(lib.Export(tl3::kColorReverse)(nullptr), 0);
}

TEST_F(LibraryTest, EveryCallStartsFromAFreshLibraryAndLeavesNothingAlive) {
  Library lib(ZK_PROBE_LIBRARY);
  ASSERT_NE(lib.handle, nullptr);
  tl3::TExport probe = lib.Export("ZkProbe");
  ASSERT_NE(probe, nullptr);
  const qsizetype widgets = QApplication::topLevelWidgets().size();
  const qsizetype appChildren = qApp->children().size();
  for (int call = 0; call < 50; ++call) {
    // Each call reports what it found and then dirties everything it can; the next must find it fresh.
    ASSERT_EQ(probe(""), 0) << "call " << call;
    ASSERT_EQ(LibraryWidgets(), 0) << "call " << call;
    ASSERT_EQ(QApplication::topLevelWidgets().size(), widgets) << "call " << call;
    ASSERT_EQ(qApp->children().size(), appChildren) << "call " << call;
  }
}

// Icons: every entry of an icon file as a bitmap with its description, a picture of the entries, and
// the shown image of every icon file of a folder.
#include <algorithm>
#include <string>

#include "common/BitmapHelpers.h"
#include "common/Helpers.h"
#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "outside/ZelkorTL4/StandIn.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Text.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"

namespace tl4standin {
namespace {
Integer Instance() { return ReadSetting(tl4::kKeyInstance); }
std::string FileKey() { return ReadSettingText(tl4::kKeyFileName); }

// The current entry of the icon drawn over the background, 24-bit.
void DrawEntry(TIcon& icon, TBitmap& out, TColor background) {
  out.SetPixelFormat(pf24bit);
  // The size is that of the icon's current entry, so SetCurrentEntry has to come before this
  // function.
  out.SetSize(icon.Width(), icon.Height());
  TCanvas& c = out.Canvas();
  c.Brush().Style = bsSolid;
  c.Brush().Color = background;
  // Transparent parts of the entry leave these pixels as they are, so the background has to be
  // down before the icon is drawn.
  c.FillRect({0, 0, icon.Width(), icon.Height()});
  c.Draw(0, 0, &icon);
}

// For a 32 x 32 entry of 8 bits that is not a PNG the text is "32 x 32  8 bit  BMP".
std::string EntryText(const TIconEntry& e) {
  return std::to_string(e.width) + " x " + std::to_string(e.height) + "  " + std::to_string(e.bitCount) +
         " bit  " + (e.png ? "PNG" : "BMP");
}

// Entries shown in the information picture; a file with more is cut there.
constexpr size_t kShownEntries = 64;
}  // namespace

// Splits the icon file into one bitmap per entry and gathers their descriptions in memory; the ini
// goes to disk last, after every bitmap has been saved, and the result is 1 when it cannot be
// written.
Integer IconLoad(const TZelkorFolders& f) {
  const std::string folder = zk::IconFolder(f.WorkFolder, Instance());
  TIcon icon;
  icon.LoadFromFile(FileKey());
  const TColor background = ReadBackgroundColor();
  TIniDocument ini;
  const auto& entries = icon.Entries();
  ini.Set(tl4::kInfoSection, tl4::kKeyIconCount, std::to_string(entries.size()));
  // A load stopped midway leaves none of its bitmaps behind.
  size_t written = 0;
  // The destructor also runs when an exception leaves the loop below. It holds references, so it
  // sees the current count, and it must be declared after folder and written so that it is
  // destroyed before them.
  struct TRemoveUnfinished {
    const std::string& folder;
    const size_t& written;
    bool finished = false;
    ~TRemoveUnfinished() {
      if (finished) return;
      for (size_t i = 0; i < written; ++i) DeleteFile(folder + tl4::IconBitmapName(static_cast<Integer>(i)));
    }
  } unfinished{folder, written};
  for (size_t i = 0; i < entries.size(); ++i) {
    CheckStopRequest();
    const Integer n = static_cast<Integer>(i);
    icon.SetCurrentEntry(n);
    TBitmap b;
    DrawEntry(icon, b, background);
    // Counted before the save, so that a file the save only partly wrote is removed too: a failure
    // at i = 2 makes written 3 and deletes bitmaps 0, 1 and 2.
    written = i + 1;
    b.SaveToFile(folder + tl4::IconBitmapName(n));
    const std::string section = tl4::IconSection(n);
    ini.Set(section, tl4::kKeyBpp, std::to_string(entries[i].bitCount));
    ini.Set(section, tl4::kKeyWidth, std::to_string(entries[i].width));
    ini.Set(section, tl4::kKeyHeight, std::to_string(entries[i].height));
    ini.Set(section, tl4::kKeyIsPng, entries[i].png ? "1" : "0");
  }
  unfinished.finished = true;
  if (!WriteFileAtomic(folder + tl4::kIconIni, ini.Text())) return 1;
  return 0;
}

// Works in two passes, one to measure the page and one to draw it. Entries of 16 x 16 and 48 x 48
// give a height of 8 + 28 + 56 = 92 and a page width of 48 + 260 + 24 = 332, with rows at y = 8
// and y = 36.
Integer IconInformation(const TZelkorFolders& f) {
  const std::string folder = zk::IconFolder(f.WorkFolder, Instance());
  TIcon icon;
  icon.LoadFromFile(FileKey());
  const Integer chosen = ReadSetting(tl4::kKeyIconIndex);
  const TColor background = ReadBackgroundColor();
  const size_t count = std::min(icon.Entries().size(), kShownEntries);
  constexpr Integer kMargin = 8, kTextWidth = 260, kLine = 20;
  Integer width = 0, height = kMargin;
  for (size_t i = 0; i < count; ++i) {
    width = std::max(width, icon.Entries()[i].width);
    height += std::max(icon.Entries()[i].height, kLine) + kMargin;
  }
  TBitmap page(width + kTextWidth + 3 * kMargin, height, pf24bit);
  TCanvas& c = page.Canvas();
  c.Brush().Style = bsSolid;
  c.Brush().Color = background;
  c.FillRect({0, 0, page.Width(), page.Height()});
  Integer y = kMargin;
  for (size_t i = 0; i < count; ++i) {
    const Integer n = static_cast<Integer>(i);
    icon.SetCurrentEntry(n);
    TBitmap entry;
    DrawEntry(icon, entry, background);
    c.Draw(kMargin, y, &entry);
    c.Brush().Style = bsClear;
    c.Font().Color = n == chosen ? clRed : clBlack;
    c.TextOut(width + 2 * kMargin, y, "#" + std::to_string(n) + "  " + EntryText(icon.Entries()[i]));
    c.Brush().Style = bsSolid;
    // Must be the same step as in the measuring pass, or the rows run off the page.
    y += std::max(icon.Entries()[i].height, kLine) + kMargin;
  }
  const std::string out = folder + "IconInformation.bmp";
  page.SaveToFile(out);
  // The picture's path is handed back under the same key name that the input file came in.
  WriteIniString(zk::kSection, tl4::kKeyFileName, out);
  return 0;
}

Integer FolderSetUpIcon(const TZelkorFolders& f) {
  const std::string source = FileKey();
  if (source.empty()) return 0;  // a clipboard image has no folder
  const std::string target = zk::IconCacheFolder(f.WorkFolder, Instance());
  const TColor background = ReadBackgroundColor();
  for (const TDirEntry& e : ListFolder(source)) {
    // ListFolder describes links without following them, so a link is let through here and the
    // load decides whether it leads to an icon.
    if (!e.IsFile && !e.IsSymlink) continue;
    if (UpperCase(ExtractFileExt(e.Name)) != ".ICO") continue;
    TBitmap b;
    // One icon that cannot be loaded is skipped and does not end the run.
    if (!LoadIconAsBitmap(IncludeTrailingPathDelimiter(source) + e.Name, &b, background)) continue;
    b.SetPixelFormat(pf24bit);
    b.SaveToFile(target + ChangeFileExt(e.Name, ".bmp"));
  }
  return 0;
}
}  // namespace tl4standin

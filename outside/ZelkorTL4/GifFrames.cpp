// GIF frames: every frame of the animation as a BMP file in a folder of its own below <work>Gif/.
#include <cstdio>
#include <string>

#include "common/SecondToolsLibrary.h"
#include "common/Settings.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFFrameList.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/GIFImage/GIFSubImage.h"
#include "outside/ZelkorTL4/StandIn.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"

namespace tl4standin {
namespace {
// The file's name without extension, made safe for a folder name and an ini value.
std::string FolderStem(const std::string& path) {
  std::string stem = ChangeFileExt(ExtractFileName(path), "");
  for (char& ch : stem)
    if (static_cast<unsigned char>(ch) < 0x20) ch = '_';
  return stem.empty() ? std::string("gif") : stem;
}

std::string Numbered(Integer n, Integer total) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*d", static_cast<int>(std::to_string(total).size()), n);
  return buf;
}
}  // namespace

Integer GifAnimeSave(const TZelkorFolders& f) {
  const std::string file = ReadSettingText(tl4::kKeyFileName);
  if (UpperCase(ExtractFileExt(file)) != ".GIF") return 1;
  TGIFImage gif;
  gif.LoadFromFile(file);
  const Integer count = gif.Frames().GetItemCount();
  if (count <= 0) return 1;
  const std::string stem = FolderStem(file);
  const std::string folder = f.WorkFolder + zk::kGifFolder + stem + "/";
  // Frames of an earlier split of the same name are replaced, never mixed in.
  if (PathEntryExists(folder)) DeleteFolderTree(folder);
  if (!ForceDirectories(folder)) return 1;
  for (Integer i = 0; i < count; ++i) {
    TBitmap* frame = gif.Frames().GetFrame(i)->RenderedBitmap();
    if (!frame || frame->GetEmpty()) continue;
    frame->SaveToFile(folder + stem + "_" + Numbered(i + 1, count) + ".bmp");
  }
  WriteIniString(zk::kSection, tl4::kKeyFileName, folder);
  return 0;
}
}  // namespace tl4standin

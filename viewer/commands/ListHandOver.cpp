// The viewer's side of the file list window and the chooser strip: the exchange files and keys before
// the call, the slideshow history and the clipboard hand-over, and what happens with the choice.
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/StringList.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ipc/ViewerIpc.h"
#include "platform/ui/BusyPaint.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Monitors.h"
#include "viewer/commands/ListHandOver.h"
#include "viewer/commands/ToolsDispatcher.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"
#include "viewer/multiviewer/MultiViewer.h"

Q_LOGGING_CATEGORY(lcLists, "zelkor.lists")

namespace {
constexpr const char* kNoSource = "読込みファイルが存在しません。";
constexpr const char* kShownFileDeleted = "このファイルは削除されています。\r\nウィンドウを閉じます。";
constexpr const char* kShowText = "画像を表示";

void SaveList(const std::string& file, const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& l : lines) list.Add(l);
  list.SaveToFile(file);
}

// Whole nanoseconds, so that two writes within the same second can still be told apart by
// LinkHandOverPicture.
std::int64_t MTimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A 64-bit fingerprint of the picture's size, format, colours and pixels, in four independent lanes so
// that a big picture takes milliseconds, not the time writing it would.
std::string PictureFingerprint(const TBitmap& b) {
  constexpr std::uint64_t kMul1 = 0x9E3779B185EBCA87ull, kMul2 = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                           0x082EFA98EC4E6C89ull};
  // The rotate and multiply make the result depend on the order of the words: the same words in
  // another order give another lane value.
  auto mix = [&](std::uint64_t& h, std::uint64_t w) { h = std::rotl(h ^ (w * kMul1), 31) * kMul2; };
  const Byte* p = b.Bits();
  // A bitmap without pixel memory counts as zero bytes; size, format and colours then still make
  // up the key.
  const size_t n = p ? b.ImageSize() : 0;
  size_t i = 0;
  // Each round takes 32 bytes, one 8-byte word per lane. For 75 bytes: two rounds cover 64, the
  // next loop takes one word up to 72, and the last 3 bytes go into tail.
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, 32);
    for (int k = 0; k < 4; ++k) mix(lane[k], w[k]);
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    mix(lane[0], w);
  }
  std::uint64_t tail = 0;
  // The unread bytes of tail stay zero, so data ending in zeros could look like shorter data;
  // mixing in n below keeps the two apart.
  if (i < n) std::memcpy(&tail, p + i, n - i);
  mix(lane[1], tail);
  mix(lane[2], n);
  // The different rotations keep equal lanes from cancelling each other out in the XOR.
  std::uint64_t h = lane[0] ^ std::rotl(lane[1], 17) ^ std::rotl(lane[2], 29) ^ std::rotl(lane[3], 43);
  h ^= h >> 33;
  h *= kMul2;
  h ^= h >> 29;
  char text[96];
  std::snprintf(text, sizeof text, "%dx%d:%d:%zu:%016llx", b.Width(), b.Height(), b.BitsPerPixel(),
                b.ColorTable().size(), static_cast<unsigned long long>(h));
  std::string colours;
  for (const TRGBQuad& q : b.ColorTable())
    colours += {static_cast<char>(q.rgbBlue), static_cast<char>(q.rgbGreen), static_cast<char>(q.rgbRed)};
  // The colour bytes may include zeros, so the result is a key to compare as a std::string, not
  // text to print or pass on as a C string.
  return text + colours;
}

template <class T>
std::vector<std::string> AsText(const std::vector<T>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const T& v : values) out.push_back(std::to_string(v));
  return out;
}
}  // namespace

Integer ResolveListMode(Integer mode, Integer cgSelectDefault, bool shiftHeld) {
  if (mode != 0) return mode;
  // For mode 0 with setting 1 and no Shift, fileList is true and the result is 4; holding Shift
  // turns it into 5.
  const bool fileList = cgSelectDefault == 0 ? shiftHeld : !shiftHeld;
  return fileList ? kListModeFileList : kListModeChooser;
}

std::vector<std::string> HistoryLinesSafe(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  // A name with a line break would split into two entries and shift every later one.
  for (const std::string& l : lines)
    out.push_back(l.find_first_of("\r\n") == std::string::npos ? l : std::string());
  return out;
}

// Writes the slideshow's history for the list window. The first list that fails ends the writing
// of the others and is only logged; the bitmap size still goes to the settings afterwards.
void TForm1::WriteSlideshowHistoryFiles() {
  const TSlideshowState& s = Slideshow().State;
  const std::string& work = Folders().WorkFolder;
  try {
    SaveList(work + zk::kSlideShowFile, HistoryLinesSafe(s.HistoryPaths));
    SaveList(work + zk::kSlideShowTypeFile, AsText(s.HistoryLayouts));
    SaveList(work + zk::kSlideShowHistoryNumberFile, AsText(s.HistoryFrames));
    SaveList(work + zk::kSlideShowHistoryJoinNameFile, HistoryLinesSafe(s.Log));
  } catch (const Exception& e) {
    qCWarning(lcLists) << "slideshow history not written:" << e.what();
  }
  WriteIniValues(zk::kSection, {{"DllSlideShowHistoryW", std::to_string(Document().WorkBitmap->Width())},
                                {"DllSlideShowHistoryH", std::to_string(Document().WorkBitmap->Height())}});
}

// Puts the pasted picture and a small .ini of the same base name into folder, which must end with
// a separator because the names are simply appended. Before the first paste the stamp is empty and
// nothing is written. The "FormHandle" saved here is what ListResultSteps reads to find the window
// a chosen picture belongs to.
void TForm1::SaveClipboardHandOver(const std::string& folder) {
  if (Commands().ClipboardStamp.empty() || !DirectoryExists(folder)) return;
  try {
    const std::string target = folder + Commands().ClipboardStamp + ".bmp";
    {
      TBusyPaint paint(*this);
      // A link costs no pixel writing; when none can be made, the picture is written out in full
      // under the target name.
      if (!LinkHandOverPicture(target)) Document().WorkBitmap->SaveToFile(target);
    }
    TIniFile ini(folder + Commands().ClipboardStamp + ".ini");
    ini.WriteInteger(zk::kSection, "Handle", InstanceNumber());
    ini.WriteInteger(zk::kSection, "FormHandle", Handle());
  } catch (const Exception& e) {
    qCWarning(lcLists) << "clipboard image not handed over:" << e.what();
  }
}

// Keeps one written picture per viewer in the work folder and gives each hand-over a hard link to
// it. The picture is written anew only when the key or the file's identity no longer matches what
// was recorded after the last write. Returns false when the caller has to write the target itself.
bool TForm1::LinkHandOverPicture(const std::string& target) {
  TCommandState::THandOverPicture& kept = Commands().HandOverPicture;
  const std::string file = zk::ClipboardHandOverPicture(Folders().WorkFolder, InstanceNumber());
  // The stamp is part of the key, so a new paste gets a new file even when its pixels equal the
  // last ones.
  const std::string key = Commands().ClipboardStamp + "|" + PictureFingerprint(*Document().WorkBitmap);
  struct stat st {};
  // Links share one inode, so an edit in place through another link shows up here as a changed
  // size or time and the picture is written again. Making a link changes neither, so the record
  // stays valid from call to call.
  const bool same = kept.Key == key && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_dev == kept.Device && st.st_ino == kept.Inode && st.st_size == kept.Size &&
                    MTimeNs(st) == kept.MTimeNs;
  if (!same) {
    // Cleared before the write: if saving throws, no record of a half-written file remains and the
    // next call starts afresh.
    kept = {};
    // A new file, never the old one rewritten: a list may have moved a link of it to the user's folder.
    ::unlink(file.c_str());
    Document().WorkBitmap->SaveToFile(file);
    if (::stat(file.c_str(), &st) != 0) return false;
    kept = {key, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
            MTimeNs(st)};
  }
  // A hard link needs both names on the same file system and a target that does not exist yet;
  // otherwise the call fails and the caller falls back to a full write.
  if (::link(file.c_str(), target.c_str()) == 0) return true;
  qCInfo(lcLists) << "hand-over picture not linked:" << std::strerror(errno);
  return false;
}

// Forgets the record together with the file, so the next hand-over writes a new picture. Links
// made earlier keep their data, as only this one name is removed.
void TForm1::DropHandOverPicture() {
  Commands().HandOverPicture = {};
  if (!Folders().WorkFolder.empty())
    DeleteFile(zk::ClipboardHandOverPicture(Folders().WorkFolder, InstanceNumber()));
}

bool TForm1::ListWindowOpen() const { return Commands().ListWindowGuard == 1; }

void TForm1::OpenListWindow(Integer mode, bool shiftStar) {
  const TZelkorFolders& f = Folders();
  // This return must come before Leave exists; otherwise a nested call would clear the guard of
  // the window still open.
  if (ListWindowOpen()) return;
  Commands().ListWindowGuard = 1;
  // Every way out resumes a running slideshow at once and clears the guard.
  struct Leave {
    TForm1& form;
    ~Leave() {
      // Running is read on the way out: if ListResultSteps ended the slideshow meanwhile, the
      // timer stays off. Otherwise the next tick comes after 10 ms instead of the full interval.
      if (form.Slideshow().Running) {
        form.Timer2()->SetInterval(10);
        form.Timer2()->SetEnabled(true);
      }
      form.Commands().ListWindowGuard = 0;
    }
  } leave{*this};
  // Reset on each call, because only ListStepsBeforeCall sets it to 1, and only while a slideshow
  // runs.
  WriteIniInteger(zk::kSection, "DllSlideShowHistory", 0);
  if (Slideshow().Running) {
    Timer2()->SetEnabled(false);
    WriteSlideshowHistoryFiles();
  }
  WriteIniInteger(zk::kSection, "ClipboardFileList", 0);
  const bool clipboard = Document().CurrentName == zk::kClipboardName;
  const std::string handOver = zk::ClipboardHandOverFolder(f.WorkFolder, InstanceNumber());
  if (!clipboard) {
    if (!Item(mi::N20)->Enabled()) return;  // no image
  } else {
    ForceDirectories(f.WorkFolder + zk::kClipboardFolder);
    // Leftovers of an earlier call would otherwise appear among the pictures handed over now.
    if (PathEntryExists(handOver)) DeleteFolderTree(handOver);
    CreateDir(handOver);
    RegisterWindowHandle(*this);
    // The empty folder has to be there before this and the next step: SaveClipboardHandOver
    // returns without writing when it is missing.
    BroadcastToAllWindows(*this, vcCollectClipboard);
    SaveClipboardHandOver(handOver);
    WriteIniInteger(zk::kSection, "ClipboardFileList", 1);
  }
  // Modes other than 4 and 5 are left as they are and open no window below.
  mode = ResolveListMode(mode, ReadSetting("CgSelectDefault"), shiftStar);
  if (mode == kListModeFileList || mode == kListModeChooser) {
    const std::string icons = zk::IconCacheFolder(f.WorkFolder, InstanceNumber());
    ForceDirectories(zk::IconFolder(f.WorkFolder, InstanceNumber()));
    if (PathEntryExists(icons)) DeleteFolderTree(icons);
    CreateDir(icons);
    WriteIniValues(zk::kSection,
                   {{"ZelkorNo", std::to_string(InstanceNumber())},
                    {"DllFileName", clipboard ? std::string() : ExtractFilePath(Document().CurrentName)}});
    CallToolsLibrary(tcFolderSetUpIcon);
    WriteIniInteger(zk::kSection, "ZelkorNo", InstanceNumber());
    CallToolsLibrary(mode == kListModeFileList ? tcCgFileList : tcFileChange);
  }
  // Removed only after the library call has returned, since ListSourcePath points into this
  // folder. If an exception skips this line, the next clipboard call clears the folder before
  // filling it.
  if (clipboard) DeleteFolderTree(handOver);
}

// For a pasted image this is the very name SaveClipboardHandOver writes, so the file exists only
// while OpenListWindow keeps the hand-over folder.
std::string TForm1::ListSourcePath() const {
  if (Document().CurrentName != zk::kClipboardName) return Document().CurrentName;
  return zk::ClipboardHandOverFolder(Folders().WorkFolder, InstanceNumber()) + Commands().ClipboardStamp +
         ".bmp";
}

bool TForm1::CheckListSource(Integer) {
  // A running slideshow passes unchecked, because ListStepsBeforeCall then takes the source from
  // the history instead of this path.
  if (Slideshow().Running || FileExistsLongPath(ListSourcePath())) return true;
  ShowErrorMessage(kNoSource);
  return false;
}

void TForm1::ListStepsBeforeCall(Integer code) {
  std::string source = ListSourcePath();
  std::vector<std::pair<std::string, std::string>> keys = {
      {"CopyOpen", "1"},
      {"CopyOpenLeft", std::to_string(Left())},
      {"CopyOpenTop", std::to_string(Top())},
      {"CopyOpenOldWidth", std::to_string(Document().WorkBitmap->Width())},
      {"CopyOpenOldHeight", std::to_string(Document().WorkBitmap->Height())},
      {"CopyOpenOldZoomMode", "100"}};
  if (Slideshow().Running) {
    const auto& paths = Slideshow().State.HistoryPaths;
    // The newest history entry replaces the current name; with no history yet, an empty name is
    // written.
    source = paths.empty() ? std::string() : paths.back();
    keys.push_back({"DllSlideShowHistory", "1"});
  }
  // Added after the slideshow branch, so that it carries the final source.
  keys.push_back({"DllFileName", source});
  if (code == tcFileChangeEX) keys.push_back({"MonitorNo", std::to_string(MonitorNumberOfWindow(*this))});
  WriteIniValues(zk::kSection, keys);
  // The magnifier that came up with the Shift key goes again.
  if (ShiftStarHeld() && Pointer().ZoomBoxShiftKey == 1 && !Item(mi::Zoom1)->Checked()) HideZoomBox();
}

// Carries out the choice left in the settings: type 2 runs C1Click for the file, type 4 brings up
// the viewer that holds it, and other types open it in this window. It must run before
// ListClosingSteps, which deletes both keys.
void TForm1::ListResultSteps(Integer) {
  const std::string chosen = ReadSettingText("DllFileName");
  const Integer openType = ReadSetting("FileChangeOpenType");
  if (chosen.empty()) {
    // A way to open without the file it names did not come over: said, not silently dropped.
    if (openType != 0) ShowErrorMessage(kNoSource);
    return;
  }
  if (!FileExistsLongPath(chosen)) return;
  if (openType == 2) {
    // C1Click runs with the chosen file as the current name; the rollback puts the shown image's
    // name back even if it throws.
    const QScopedValueRollback restore(Document().CurrentName, chosen);
    C1Click(nullptr);
    return;
  }
  if (openType == 4) {
    // For "x.bmp" this reads the "x.ini" beside it. A missing file or key gives 0, and then, as
    // with this window's own handle, nothing is sent.
    const TIniFile ini(ChangeFileExt(chosen, ".ini"));
    const Integer target = ini.ReadInteger(zk::kSection, "FormHandle", 0);
    if (target != Handle() && target != 0) {
      SendToWindow(*this, target, vcShow, kShowText);
      AppDeactivate(nullptr);
    }
    return;
  }
  // Open here.
  Integer oldWidth = 0, oldHeight = 0;
  // Size and zoom must be taken before OpenImage replaces the picture they describe.
  CurrentImageSize(Document(), oldWidth, oldHeight);
  const Integer oldZoom = View().ZoomPercent;
  View().RestoreZoomAtNextLayout(0);
  if (Slideshow().Running) {
    Timer2()->SetEnabled(false);
    ToggleFitScreen();
    Controls().SpdBtnMax->SetEnabled(true);
    Slideshow().Running = false;
    // No image measures -1, so the new picture cannot pass for one of the same size as the last
    // slideshow frame.
    oldWidth = oldHeight = -1;
  }
  const TCursor oldCursor = ScreenCursor();
  SetScreenCursor(crHourGlass);
  struct RestoreCursor {
    TCursor c;
    ~RestoreCursor() { SetScreenCursor(c); }
  } restoreCursor{oldCursor};
  if (!OpenImage(chosen)) return;
  // Set only after a successful open, so a failure leaves the name of the earlier image in place.
  Document().CurrentName = chosen;
  ShowOpenedImage(oldWidth, oldHeight, oldZoom);
  BuildFolderFileList(ExtractFilePath(chosen));
}

// Removes the choice so that a later call cannot act on it again, then checks that the shown file
// still exists. A failure to remove the keys is only logged and does not stop the check.
void TForm1::ListClosingSteps(Integer) {
  try {
    TIniFile settings(Folders().SettingsFile);
    settings.DeleteKey(zk::kSection, "DllFileName");
    settings.DeleteKey(zk::kSection, "FileChangeOpenType");
  } catch (const Exception& e) {
    qCWarning(lcLists) << "list keys not removed:" << e.what();
  }
  // Pseudo names stand for no file; the print manager's edit data is no file either.
  if (Document().CurrentName.empty() || Document().CurrentName == zk::kClipboardName ||
      Document().CurrentName == zk::kPmdEditName || Slideshow().Running)
    return;
  // The file may have been deleted while the list was open; the window then closes after the
  // message.
  if (FileExistsLongPath(Document().CurrentName)) return;
  ShowErrorMessage(kShownFileDeleted);
  Close();
}

// Both menu commands pass a fixed mode, so neither the setting nor the Shift key changes which
// window they open.
void TForm1::N19Click(TObject*) { OpenListWindow(kListModeChooser); }
void TForm1::N20Click(TObject*) { OpenListWindow(kListModeFileList); }

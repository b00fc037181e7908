// Viewers acting as one application: the window list, the broadcast of a command to all other viewers,
// the receiver of those commands, and the menu commands that act on every image.
#include "viewer/multiviewer/MultiViewer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <algorithm>

#include "common/Folders.h"
#include "common/Helpers.h"
#include "common/WorkFiles.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "platform/core/StringList.h"
#include "platform/core/Text.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Application.h"
#include "viewer/commands/ClipboardCommands.h"
#include "viewer/document/Loading.h"
#include "viewer/form/Instance.h"
#include "viewer/form/Unit1.h"

namespace {
Q_LOGGING_CATEGORY(lcViewers, "zelkor.viewers")

TViewerLinks& Links() {
  // Built on first use and shared by registration, sending and the exit command. Until
  // SetViewerLinks fills it, both members are empty and the callers use their defaults.
  static TViewerLinks links;
  return links;
}

std::string ListFile() { return Folders().WorkFolder + zk::kWindowListFile; }

// The registrations of all viewers go one at a time: each reads, purges and rewrites the whole file.
class TWorkFolderLock {
 public:
  // Locks the work folder itself, so no separate lock file is needed. The loop repeats a wait that
  // a signal interrupted. O_CLOEXEC keeps the descriptor out of programs this process starts,
  // which could otherwise hold the lock on. If the folder cannot be opened, the work goes on
  // without a lock.
  TWorkFolderLock() {
    fd_ = ::open(Folders().WorkFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TWorkFolderLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// A missing file gives an empty list without a warning; a read error is logged and does not stop
// the caller.
std::vector<std::string> LoadLines(const std::string& path) {
  TStringList list;
  if (FileExists(path)) {
    try {
      list.LoadFromFile(path);
    } catch (const Exception& e) {
      qCWarning(lcViewers) << "cannot read" << path.c_str() << e.what();
    }
  }
  return list.Items();
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  TStringList list;
  for (const auto& l : lines) list.Add(l);
  try {
    list.SaveToFile(path);
    return true;
  } catch (const Exception& e) {
    qCWarning(lcViewers) << "cannot write" << path.c_str() << e.what();
    return false;
  }
}

// A name with a line break would split into two entries of a line list.
bool FitsOnOneLine(const std::string& s) { return FitsOnOneLineName(s); }

// Receivers add to an exchange list that the sender made; they never create it.
void AppendToExchangeList(const std::string& path, const std::string& line) {
  if (!FileExists(path) || !FitsOnOneLine(line)) return;
  std::vector<std::string> lines = LoadLines(path);
  lines.push_back(line);
  SaveLines(path, lines);
}

void Foreground(TForm1& form) {
  ForceForeground(form);
  WaitMs(100);
  ForceForeground(form);
}
}  // namespace

void SetViewerLinks(TViewerLinks links) { Links() = std::move(links); }

std::string GetWindowProcessImage(Integer handle) {
  // A handle without a process gives an empty path, which IsWindowOfSameProgram takes as "not a
  // viewer".
  const pid_t pid = ProcessOfViewerHandle(handle);
  return pid > 0 ? ProcessImagePath(pid) : std::string();
}

bool IsWindowOfSameProgram(Integer handle) {
  // Only the file names are compared, ignoring case, so a copy of the program in another folder
  // counts as a viewer too. N54Click is stricter and compares the executable itself.
  const std::string image = GetWindowProcessImage(handle);
  const std::string own = ProcessImagePath(::getpid());
  return !image.empty() && !own.empty() &&
         UpperCase(ExtractFileName(image)) == UpperCase(ExtractFileName(own));
}

void RegisterWindowHandle(TForm1& form) {
  TMessageEndpoint& endpoint = TMessageEndpoint::Local();
  if (!endpoint.Listening()) {
    // The handler is set before listening starts, so the first message already finds it. It keeps
    // a reference to the form, which must therefore live as long as messages can arrive. Later
    // calls skip this block and only refresh the list.
    endpoint.SetHandler([&form](const TCopyData& d) { form.WMCopyData(d); });
    if (!endpoint.Listen(form.Handle())) qCWarning(lcViewers) << "this viewer cannot receive commands";
  }
  if (Folders().WorkFolder.empty()) return;
  // Held until the function returns, so that no other viewer can write between this read and this
  // write and lose its line.
  TWorkFolderLock lock;
  const std::string path = ListFile();
  const auto isViewer = Links().IsViewer ? Links().IsViewer : IsWindowOfSameProgram;
  SaveLines(path, KeepViewerLines(LoadLines(path), form.Handle(), isViewer));
}

bool BroadcastToAllWindows(TForm1& form, TViewerCommand code) {
  // A command that arrives while this viewer waits for another must not start a broadcast of its own:
  // both would share one set of exchange files.
  if (form.Commands().Broadcasting) {
    qCWarning(lcViewers) << "a command for all viewers is still running; code" << code << "not sent";
    return false;
  }
  // Registering first drops the viewers that are gone and ensures the own handle is listed; a list
  // of one line then means there is nobody to send to.
  RegisterWindowHandle(form);
  const std::vector<std::string> lines = LoadLines(ListFile());
  if (lines.size() <= 1) return false;
  // The flag goes back to its old value on every way out of the function, including an exception.
  const QScopedValueRollback done(form.Commands().Broadcasting, true);
  const std::string own = std::to_string(form.Handle());
  // The total includes this viewer, which is skipped in the loop. With three viewers the notices
  // run 1/3, 2/3, and after the loop 3/3 stands for the own image.
  const std::string n = std::to_string(lines.size());
  const TCopyData data{code, form.Handle(),
                       ViewerCommandText(code, InstanceNumber(), MonitorNumberOfWindow(form))};
  Integer i = 0;
  for (const std::string& line : lines) {
    if (line == own) continue;
    ++i;
    if (code == vcSaveAll) {
      const std::string count = std::to_string(i) + "/" + n;
      form.ShowNotice("上書中…" + count, count, false);
    }
    const Integer target = StrToIntDef(line, 0);
    // The result of a send is not looked at, so one viewer that cannot be reached does not keep
    // the command from the rest.
    if (Links().Send) {
      Links().Send(target, data);
    } else {
      TMessageEndpoint::Local().Send(target, data);
    }
    // Never waits for a message: with none pending, waiting would hang the broadcast.
    Application()->ProcessMessages();
  }
  if (code == vcSaveAll) form.ShowNotice("上書中…" + n + "/" + n, n + "/" + n, false);
  return true;
}

std::vector<std::string> WindowListLines() {
  if (Folders().WorkFolder.empty()) return {};
  return LoadLines(ListFile());
}

// Neither consults the window list nor the Broadcasting flag: the caller chooses the target and
// the text.
bool SendToWindow(TForm1& form, Integer target, TViewerCommand code, const std::string& text) {
  const TCopyData data{code, form.Handle(), text};
  return Links().Send ? Links().Send(target, data) : TMessageEndpoint::Local().Send(target, data);
}

void MoveToNextMonitor(TForm1& form) {
  if (MonitorCount() <= 1) return;
  const TPoint p = NextMonitorPosition(Monitors(), MonitorNumberOfWindow(form),
                                       Bounds(form.Left(), form.Top(), form.Width(), form.Height()));
  // A minimized window is restored before its new bounds are set.
  if (form.WindowState() == wsMinimized) form.SetWindowState(wsNormal);
  form.SetBounds(p.X, p.Y, form.Width(), form.Height());
  ForceForeground(form);
}

void TForm1::WMCopyData(const TCopyData& data) {
  TDocument& doc = Document();
  // A viewer that is already closing ignores every command.
  if (Closing()) return;
  const TZelkorFolders& f = Folders();
  switch (data.Code) {
    case vcFlipAll:
      H1Click(nullptr);
      break;
    case vcCollectClipboard: {
      // The text becomes part of a folder path, so only plain digits are accepted; something like
      // "../x" is dropped. Viewers that show no clipboard image, or have no stamp for it, hand
      // nothing over.
      if (doc.CurrentName != zk::kClipboardName || !IsInstanceNumberText(data.Text) ||
          Commands().ClipboardStamp.empty())
        break;
      SaveClipboardHandOver(f.WorkFolder + zk::kClipboardFolder + data.Text + "/");
      break;
    }
    case vcSaveAll: {
      ShowNotice("上書中…", "上書中…", false);
      // A viewer whose save command is disabled only shows and hides the notice. The name is
      // listed only after a successful save, because N64Click counts the lines as saved images.
      if (Item(mi::Save1)->Enabled()) {
        Foreground(*this);
        if (OverwriteSave()) AppendToExchangeList(f.WorkFolder + zk::kSavedFilesListFile, doc.CurrentName);
      }
      HideNotice();
      break;
    }
    case vcCopyFiles:
      if (Slideshow().Running || doc.CurrentName == zk::kClipboardName ||
          !FileExistsLongPath(doc.CurrentName))
        break;
      AppendToExchangeList(f.WorkFolder + zk::kCopyListFile, doc.CurrentName);
      break;
    case vcShow:
      if (WindowState() == wsMinimized) {
        SetWindowState(wsNormal);
      } else {
        ForceForeground(*this);
      }
      break;
    case vcMoveToMonitor:
      if (WindowState() == wsMinimized) break;
      // The text names the sender's monitor, so only windows on that same monitor move. A text
      // that is no number is read as -1 and matches none.
      if (MonitorNumberOfWindow(*this) == ParseMonitorNumber(data.Text)) MoveToNextMonitor(*this);
      break;
    case vcMinimize:
      if (WindowState() != wsMinimized) SetWindowState(wsMinimized);
      break;
    case vcCollectSize:
      CollectSizeForArrange(*this);
      break;
    case vcArrange:
      ApplyArrangeEntry(*this);
      break;
    default:
      break;
  }
}

void TForm1::N15Click(TObject*) {
  BroadcastToAllWindows(*this, vcShow);
  Foreground(*this);
}

void TForm1::N18Click(TObject*) {
  BroadcastToAllWindows(*this, vcMinimize);
  SetWindowState(wsMinimized);
}

void TForm1::N63Click(TObject*) {
  BroadcastToAllWindows(*this, vcFlipAll);
  H1Click(nullptr);
}

void TForm1::N21Click(TObject*) {
  if (MonitorCount() <= 1) return;
  // The broadcast must come before the own move, since its text carries the monitor this window is
  // on at that moment. Starting on monitor 0 it sends "0"; after moving first it would send "1"
  // and pull along the wrong windows.
  BroadcastToAllWindows(*this, vcMoveToMonitor);
  MoveToNextMonitor(*this);
  WaitMs(100);
  ForceForeground(*this);
}

void TForm1::M3Click(TObject*) { MoveToNextMonitor(*this); }

void TForm1::N64Click(TObject*) {
  if (!Item(mi::Save1)->Enabled()) return;
  const std::string list = Folders().WorkFolder + zk::kSavedFilesListFile;
  DeleteFile(list);
  // The fresh empty list has to exist before the broadcast, because AppendToExchangeList does
  // nothing without the file. Deleting the old one first keeps earlier saves out of the count.
  if (!SaveLines(list, {})) return;
  BroadcastToAllWindows(*this, vcSaveAll);
  Foreground(*this);
  if (OverwriteSave()) AppendToExchangeList(list, Document().CurrentName);
  // Counted from the file, so the number covers the saves the other viewers reported as well as
  // the own one.
  const size_t count = LoadLines(list).size();
  ShowNotice(std::to_string(count) + "枚上書きしました", "上書きしました", true);
}

void TForm1::N62Click(TObject*) {
  // The command is enabled exactly while the current name is an existing file.
  if (!Item(mi::N62)->Enabled() || Slideshow().Running || !FileExistsLongPath(Document().CurrentName)) return;
  if (!FitsOnOneLine(Document().CurrentName)) return;
  const TZelkorFolders& f = Folders();
  const std::string list = f.WorkFolder + zk::kCopyListFile;
  if (FileExists(list)) DeleteFile(f.WorkFolder + zk::kCopyFile);
  // The own name goes in first and the receivers append theirs in window list order, which gives
  // the order of the files handed to the clipboard.
  if (!SaveLines(list, {Document().CurrentName})) return;
  BroadcastToAllWindows(*this, vcCopyFiles);
  const std::vector<std::string> files = LoadLines(list);
  PutFilesOnClipboard(files);
  ShowNotice(std::to_string(files.size()) + "枚コピーしました", "コピーしました", true);
}

void TForm1::N54Click(TObject*) {
  // Only viewers started from this very executable, of this user, are ended; each closes as it would
  // at the end of the session, so nothing of theirs is left half written.
  const pid_t self = ::getpid();
  const std::string exe = ProcessImagePath(self);
  // Starts with this process, so that its own open range pictures and its own line in the window
  // list are treated like those of the viewers just ended. If the own executable path is unknown,
  // no other process is ended.
  std::vector<pid_t> ended{self};
  if (!exe.empty())
    for (pid_t pid : SameExeProcesses())
      if (pid != self && TerminateSameExeProcess(pid, exe)) ended.push_back(pid);
  // Viewers that live on (another display, another copy of the program) keep the range pictures they
  // show, held open, and their lines in the window list.
  const TZelkorFolders& f = Folders();
  if (!f.TempFolder.empty()) {
    std::vector<std::string> ranges;
    for (const TDirEntry& e : ListFolder(f.TempFolder))
      if (e.IsFile && IsRangeTempFile(f.TempFolder + e.Name)) ranges.push_back(f.TempFolder + e.Name);
    // Passing the ended processes keeps their open files from counting as still in use; a range
    // picture held by any other process is left in place.
    const std::vector<std::string> kept = FilesOpenInOtherProcesses(ranges, ended);
    for (const std::string& r : ranges)
      if (std::find(kept.begin(), kept.end(), r) == kept.end()) DeleteFile(r);
  }
  if (!f.WorkFolder.empty()) {
    // The same lock as in RegisterWindowHandle, held over reading, filtering and rewriting the
    // list.
    TWorkFolderLock lock;
    const auto isViewer = Links().IsViewer ? Links().IsViewer : IsWindowOfSameProgram;
    std::vector<std::string> lines = LoadLines(ListFile());
    std::erase_if(lines, [&](const std::string& l) {
      const Integer handle = StrToIntDef(l, 0);
      const pid_t pid = ProcessOfViewerHandle(handle);
      // Lines of ended viewers are dropped by process number, whether or not isViewer would still
      // accept their windows. The others must pass the same test as at registration.
      return std::find(ended.begin(), ended.end(), pid) != ended.end() || !isViewer(handle);
    });
    if (lines.empty())
      DeleteFile(ListFile());
    else
      SaveLines(ListFile(), lines);
  }
  // Closing comes last, as the clean-up above still runs in this process.
  Close();
}

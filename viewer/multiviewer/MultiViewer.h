#pragma once
// Viewers acting as one application: the window list file, the commands one viewer sends to all others,
// and the rules of moving a window to the next monitor and of laying all windows out in columns.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/ipc/ViewerIpc.h"
#include "platform/ui/Monitors.h"

class TForm1;

// The code of a copy-data message between viewers.
enum TViewerCommand : Cardinal {
  vcFlipAll = 1927,
  vcCollectClipboard = 2765,
  vcSaveAll = 3150,
  vcCopyFiles = 4671,
  vcShow = 5483,
  vcMoveToMonitor = 6279,
  vcMinimize = 7544,
  vcCollectSize = 8312,
  vcArrange = 9265,
};

// Keeps the window list file: lines of viewers that are gone or of other programs are dropped, the own
// handle is added at the end. Also makes sure this window listens for messages.
void RegisterWindowHandle(TForm1& form);
// Sends the command to every other listed viewer in list order, one after another. False when nothing
// was sent (this viewer alone, or a broadcast of this viewer is still waiting).
bool BroadcastToAllWindows(TForm1& form, TViewerCommand code);
// The lines of the window list file (empty when it is missing).
std::vector<std::string> WindowListLines();
// One command to one viewer window, waiting until it was handled; false when it could not be sent.
bool SendToWindow(TForm1& form, Integer target, TViewerCommand code, const std::string& text);
// The window belongs to a running process of a program with this program's file name.
bool IsWindowOfSameProgram(Integer handle);
std::string GetWindowProcessImage(Integer handle);
void MoveToNextMonitor(TForm1& form);

// Pure rules, tested as tables.
// The list kept by the registration: from the last line to the first, lines whose handle (0 when not a
// number) fails isViewer are dropped; the own handle is appended when missing.
std::vector<std::string> KeepViewerLines(const std::vector<std::string>& lines, Integer ownHandle,
                                         const std::function<bool(Integer)>& isViewer);
// The text a command carries (the instance number and the monitor number are the caller's).
std::string ViewerCommandText(TViewerCommand code, Integer instanceNumber, Integer monitorNumber);
// The top-left of a window moved from monitor i to the next one, keeping its offset inside the monitor
// unless that offset passes the next monitor's size.
TPoint NextMonitorPosition(const std::vector<TMonitor>& monitors, Integer i, const TRect& window);
// The number a vcMoveToMonitor text carries; -1 (no monitor) for anything but a number.
Integer ParseMonitorNumber(const std::string& text);
// The folder name a vcCollectClipboard text may name: decimal digits only.
bool IsInstanceNumberText(const std::string& text);

// How the commands reach the other viewers and which listed windows count as viewers; tests replace
// them. Empty members: the local endpoint's send and IsWindowOfSameProgram.
struct TViewerLinks {
  std::function<bool(Integer target, const TCopyData& data)> Send;
  std::function<bool(Integer handle)> IsViewer;
};
void SetViewerLinks(TViewerLinks links);

// Arranging all viewers (Arrange.cpp): the receivers of vcCollectSize and vcArrange.
void CollectSizeForArrange(TForm1& form);
void ApplyArrangeEntry(TForm1& form);
// A name without line breaks (a line list can hold it as one entry).
bool FitsOnOneLineName(const std::string& s);
// How a viewer names itself in the arrange list: "_" + instance number for a clipboard image, the name
// itself when it is an existing file, else empty (it takes no part).
std::string ArrangeIdentity(const std::string& currentName, Integer instanceNumber, bool fileExists);
// (a x (c / 100)) / b x 100 in extended precision.
long double ScalePercent(Integer a, Integer b, Integer c);
// A line that starts a group of the arrange list: a path ("/..."), a drive path (":"), or "_" + number.
bool IsArrangeGroupStart(const std::string& line);
// Groups sorted by their first lines; groups with equal first lines give the first of them once per
// occurrence.
std::vector<std::string> SortWindowEntries(const std::vector<std::string>& list);
// The result list for the sorted groups at zoom z on the work area, each cell at least minCell: the zoom,
// then identity, left, top per group, column by column. False when the columns do not fit.
bool LayoutArrangeColumns(const std::vector<std::string>& sorted, Integer zoom, const TRect& area,
                          TSize minCell, std::vector<std::string>& result);
// The zoom of an arrange, clamped to 1..800.
Integer ClampArrangeZoom(Int64 zoom);

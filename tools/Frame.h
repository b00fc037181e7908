#pragma once
// The frame every export shares.
//
// Hosting: the library runs inside the viewer's process and stays mapped between calls, so RunExport
// gives each call a fresh library (state reset, units initialised) on entry and on exit, catches every
// exception, and removes whatever window of the library is still alive.
//
// Dialogs: a dialog of the library derives from TToolDialog and is run by RunDialog, which centres it
// on the monitor "MonitorNo", marks the form ready and shows it modally on the caller's GUI thread (the
// viewer's timers keep running meanwhile). A dialog export looks like this:
//
//   Integer LightContrastExport(const std::string& toolImage) {
//     BeginDialogExport();                        // paths and "MonitorNo"
//     auto image = LoadToolImage(toolImage);      // error box and nullptr when unreadable
//     if (!image) return tl3::kResultCancel;
//     TForm2 dialog(*image);                      // fills its controls
//     if (RunDialog(dialog) != mrOk) return tl3::kResultCancel;
//     ... write the results ...
//     return tl3::kResultOk;
//   }

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Pascal.h"
#include "platform/core/Types.h"
#include "platform/ui/Forms.h"

class TBitmap;
class TButton;

// Modal results.
constexpr Integer mrNone = 0, mrOk = 1, mrCancel = 2;

// A window of the library. Its widget is marked as the library's, so that a window left alive by a
// failing export is removed when the export returns.
class TToolDialog : public TForm {
 public:
  explicit TToolDialog(std::string name);
  ~TToolDialog() override;

  Integer ModalResult() const { return modalResult_; }
  // A result other than mrNone closes a modal dialog with that result.
  void SetModalResult(Integer result);
  // Shows the dialog application-modal and runs the message loop until it closes; closing it by its
  // frame, or the application ending, gives mrCancel. A dialog not fitted to its texts yet is fitted
  // first, around its centre.
  Integer ShowModal();
  bool Modal() const { return loop_ != nullptr; }
  // The dialog's OK and Cancel buttons: OK is the default button (Return presses it) and closes with
  // mrOk, Cancel and the Escape key close with mrCancel.
  void SetOkCancelButtons(TButton& ok, TButton& cancel);
  // Grows the controls whose texts need more room than the form's pixels give them, and the dialog
  // with them; run once the texts are set, before the dialog is placed.
  void FitToTexts();

 protected:
  void DoClose(TCloseAction& action) override;
  // The dialog's size may have changed: what is derived from it follows.
  virtual void TextsFitted() {}

 private:
  Integer modalResult_ = mrNone;
  bool fitted_ = false;
  class QEventLoop* loop_ = nullptr;
};

// The property that marks the library's top-level widgets.
inline constexpr const char* kLibraryWidgetProperty = "zelkorToolsLibrary";

// Runs one export: state reset and units initialised before, every exception caught (the result is
// then `failure`), leftover library windows and deferred deletes cleared and the state reset after.
Integer RunExport(const char* name, Integer failure, const std::function<Integer()>& body) noexcept;

// The graphic classes of the library's own registry.
void InitializeLibraryUnits();
void FinalizeLibraryUnits();

// Steps 1 and 2 of a dialog export: the folder paths and "MonitorNo" (default 0).
void BeginDialogExport();
// The tool image file as a 24-bit bitmap; when it cannot be read as a BMP the error box
// "この画像サイズは処理できません。" and nullptr.
std::unique_ptr<TBitmap> LoadToolImage(const std::string& path);

// Where a dialog of the given size goes to be centred on the monitor: left = monitor left +
// (monitor width - width) div 2, the same for top. Pure, for tests.
TPoint CentredPosition(const TRect& monitor, Integer width, Integer height);
// Centres the form on monitor `index`; an index that names no monitor takes the primary monitor.
void CentreOnMonitor(TForm& form, Integer index);
// Fits the dialog to its texts, centres it on Library().MonitorNo, sets the form-ready flag and shows it
// modally.
Integer RunDialog(TToolDialog& dialog);

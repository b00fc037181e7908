#include "tools/Frame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <vector>

#include "common/Helpers.h"
#include "common/Settings.h"
#include "common/ToolsLibrary.h"
#include "common/WorkFiles.h"
#include "imaging/GIFImage/GIFImage.h"
#include "imaging/Mag/Mag.h"
#include "imaging/SPIs/SPIBmp.h"
#include "imaging/pngimage/PngImage.h"
#include "imaging/pngimage/PngService.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TextFit.h"
#include "tools/Effects.h"
#include "tools/LibraryState.h"

Q_LOGGING_CATEGORY(lcTools, "zelkor.tools")

namespace {
// A form is a plain window, not a dialog of Qt's: Return (or the keypad's Enter) that no control took
// reaches the window here and presses the default button, as in a dialog; a button that has the focus
// takes it itself, so Return on Cancel never means OK.
class TDefaultButtonKey : public QObject {
 public:
  explicit TDefaultButtonKey(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_ || e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (!enter || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (auto* focused = qobject_cast<QPushButton*>(window_->focusWidget()); focused && focused->isEnabled()) {
      focused->click();
      return true;
    }
    for (QPushButton* b : window_->findChildren<QPushButton*>())
      if (b->isDefault() && b->isVisibleTo(window_)) {
        if (b->isEnabled()) b->click();
        return true;
      }
    return false;
  }

 private:
  QWidget* window_;
};
}  // namespace

TToolDialog::TToolDialog(std::string name) : TForm(std::move(name)) {
  Widget()->setProperty(kLibraryWidgetProperty, true);
  new TDefaultButtonKey(Widget());
}

TToolDialog::~TToolDialog() {
  if (loop_) loop_->quit();
}

void TToolDialog::SetModalResult(Integer result) {
  modalResult_ = result;
  if (result != mrNone && loop_) loop_->quit();
}

void TToolDialog::SetOkCancelButtons(TButton& ok, TButton& cancel) {
  ok.SetDefault(true);
  ok.OnClick = [this](TObject*) { SetModalResult(mrOk); };
  cancel.OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), Widget());
  QObject::connect(esc, &QShortcut::activated, Widget(), [this] { SetModalResult(mrCancel); });
}

void TToolDialog::FitToTexts() {
  fitted_ = true;
  FitFormToTexts(*this);
  TextsFitted();
}

void TToolDialog::DoClose(TCloseAction& action) {
  action = caHide;
  if (modalResult_ == mrNone) SetModalResult(mrCancel);
}

Integer TToolDialog::ShowModal() {
  // Every window of the library holds its texts; one placed before the fit keeps its centre.
  if (!fitted_) {
    const Integer w = Width(), h = Height();
    FitToTexts();
    SetBounds(Left() - Div(Width() - w, 2), Top() - Div(Height() - h, 2), Width(), Height());
  }
  modalResult_ = mrNone;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  loop_ = &loop;
  // The loop ends with a modal result, or when the application quits (a stop request ends every loop).
  if (modalResult_ == mrNone) loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  Hide();
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  return modalResult_;
}

void InitializeLibraryUnits() {
  ResetPictureRegistry();
  InitializeGraphicsUnit();
  InitializeGIFUnit();
  InitializePngUnit();
  // Previews read PNG files as the viewer does: right on every colour type and bounded by the file.
  RegisterPngWithImageService();
  InitializeMagUnit();
  InitializeSPIBmpUnit();
}

void FinalizeLibraryUnits() {
  FinalizeSPIBmpUnit();
  FinalizeMagUnit();
  FinalizePngUnit();
  FinalizeGIFUnit();
  ResetPictureRegistry();
}

namespace {
// Library windows that outlived their export (an exception between creation and free): closed and
// freed now, so the viewer never sees a window of a call that has ended.
void RemoveLeftoverWindows() {
  std::vector<QPointer<QWidget>> leftovers;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->property(kLibraryWidgetProperty).toBool()) leftovers.emplace_back(w);
  for (auto& w : leftovers) {
    if (!w) continue;  // freed with an earlier one
    qCWarning(lcTools) << "freeing a library window left alive:" << w->windowTitle();
    delete w.data();
  }
  // Deferred deletes posted by the export run now rather than inside the viewer's loop later.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void EnterExport() {
  ResetLibraryState();
  InitializeLibraryUnits();
}

void LeaveExport() {
  RemoveLeftoverWindows();
  ReleaseWorkBuffers();
  // The plug-ins go before the registry they registered with.
  Library().Lists.Plugins.reset();
  FinalizeLibraryUnits();
  ResetLibraryState();
}
}  // namespace

Integer RunExport(const char* name, Integer failure, const std::function<Integer()>& body) noexcept {
  Integer result = failure;
  try {
    EnterExport();
    try {
      result = body();
    } catch (...) {
      qCWarning(lcTools) << name
                         << "failed:" << QString::fromStdString(ExceptionText(std::current_exception()));
      result = failure;
    }
    LeaveExport();
  } catch (...) {
    // Even the clean-up failed: the caller still gets a result.
    result = failure;
  }
  return result;
}

void BeginDialogExport() {
  InitAppDataPaths();
  Library().MonitorNo = ReadSetting("MonitorNo");
}

std::unique_ptr<TBitmap> LoadToolImage(const std::string& path) {
  auto bitmap = std::make_unique<TBitmap>();
  try {
    bitmap->LoadFromFile(path);
    if (bitmap->GetEmpty()) throw EInvalidGraphic("empty bitmap");
    bitmap->SetPixelFormat(pf24bit);
    return bitmap;
  } catch (...) {
    qCWarning(lcTools) << "tool image unreadable:" << QString::fromStdString(path)
                       << QString::fromStdString(ExceptionText(std::current_exception()));
  }
  ShowErrorMessage(tl3::kUnreadableImageText);
  return nullptr;
}

TPoint CentredPosition(const TRect& monitor, Integer width, Integer height) {
  return {monitor.Left + Div(monitor.Width() - width, 2), monitor.Top + Div(monitor.Height() - height, 2)};
}

void CentreOnMonitor(TForm& form, Integer index) {
  const std::vector<TMonitor> monitors = Monitors();
  if (monitors.empty()) return;
  const TMonitor& m = index >= 0 && index < static_cast<Integer>(monitors.size())
                          ? monitors[static_cast<size_t>(index)]
                          : monitors.front();
  const TPoint p = CentredPosition(m.BoundsRect, form.Width(), form.Height());
  form.SetBounds(p.X, p.Y, form.Width(), form.Height());
}

Integer RunDialog(TToolDialog& dialog) {
  dialog.FitToTexts();
  CentreOnMonitor(dialog, Library().MonitorNo);
  Library().FormReady = true;
  return dialog.ShowModal();
}

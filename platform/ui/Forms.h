#pragma once
// Forms on Qt Widgets with the class library's geometry: Left/Top/Width/Height are the outer window
// (frame included), ClientWidth/ClientHeight the area below the menu bar. Closing a window (its close
// button or Close()) goes through DoClose; closing the main form ends the application's loop. The client
// area paints through Paint after the background erase (WMEraseBkgnd), and reports size changes to
// Resize.

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Types.h"

class QPainter;
class TBitmap;
class TMainMenu;
class TForm;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// bsNone: no frame and no caption of the window manager.
enum TFormBorderStyle { bsNone, bsSizeable };

constexpr Word VK_PRIOR = 0x21, VK_NEXT = 0x22;  // Page Up, Page Down

// System commands of the window frame (WM_SYSCOMMAND).
constexpr Word SC_MAXIMIZE = 0xF030, SC_RESTORE = 0xF120;

// Modifier keys held with a key (bits).
using TShiftState = Integer;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;
// Mouse buttons held with a mouse event, and a double click.
constexpr TShiftState ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
// Shift held for a key whose character it chose (Shift+6 typing "^"): the key is that character's.
constexpr TShiftState ssShiftInCharacter = 128;
// A key press the keyboard repeated while the key was held.
constexpr TShiftState ssAutoRepeat = 256;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Answers of a form's hit test (WM_NCHITTEST).
constexpr Integer HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2;
// The mouse as the event being hit-tested brought it: the screen point, and the buttons and modifiers
// held then. A quick click is often up again before its press is handled, so the pointer's state of the
// moment is not the press's.
struct TMouseAt {
  TPoint Screen;
  TShiftState Shift = 0;
};
// One notch of the wheel.
constexpr Integer WHEEL_DELTA = 120;

// The top-level widget of a form; forwards the close request to the form.
class TFormWindow : public QWidget {
 public:
  explicit TFormWindow(TForm* form);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  TForm* form_;
};

// The client area: paints the form and reports its size changes.
class TFormClient : public QWidget {
 public:
  TFormClient(TForm* form, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  TForm* form_;
};

// Places and sizes a window asked the window system for and that it has not confirmed yet. X11 reports a
// move or resize only once the window manager has made it, and answers to older requests may still
// arrive after a newer one was made; reading what the window system reports meanwhile would make steps
// relative to it drift. A place or size the window was not asked for lately (the user moved the window,
// the window manager put it elsewhere) is the truth at once; an answer that never comes (nothing
// changed) gives way after a while.
class TAskedGeometries {
 public:
  using TClock = std::chrono::steady_clock;
  struct TEntry {
    QPoint framePos;
    QSize size;  // the window's inner size, menu bar included
    TClock::time_point until;
  };
  // from: the place and size the window had, as far as it knows, when it asked.
  void Ask(QPoint framePos, QSize size, QPoint fromPos, QSize fromSize, TClock::time_point now);
  // The window system reports the window at this place and size.
  void Answer(QPoint framePos, QSize size, TClock::time_point now);
  // The newest request still waiting for its answer; nullptr when there is none.
  const TEntry* Latest(TClock::time_point now);

 private:
  std::deque<TEntry> entries_;
  // Every place and size asked for or left lately: answers made of them are late answers.
  std::deque<TEntry> recent_;
};

class TForm : public TObject {
 public:
  explicit TForm(std::string name);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Name;
  QWidget* Widget() const { return window_; }
  QWidget* Client() const { return client_; }

  std::string Caption() const;
  void SetCaption(const std::string& c);
  Integer Left() const;
  Integer Top() const;
  Integer Width() const;
  Integer Height() const;
  void SetBounds(Integer left, Integer top, Integer width, Integer height);
  Integer ClientWidth() const;
  Integer ClientHeight() const;
  // Sizes beyond the maximum track size (SM_CXMAXTRACK, SM_CYMAXTRACK; for a frameless window the
  // screens alone) stop there, as the window system of the class library keeps them: an X server
  // without a window manager would map a window of any size.
  void SetClientSize(Integer width, Integer height);
  // The outer size, with the frame the window manager gives it once it has framed it.
  TSize OuterSize() const;
  // The largest client area a window of this frame and menu can have.
  Integer MaxClientWidth() const;
  Integer MaxClientHeight() const;

  bool Visible() const;
  void Show();
  void Hide();
  void Close();
  void BringToFront();
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  // Changing the border hides the window (the window system maps it anew); the caller shows it again.
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  // Asks the window manager to iconify the window.
  void Minimize();
  // The smallest outer size the user can drag the frame to; 0 x 0 removes the limit.
  void SetMinTrackSize(Integer width, Integer height);

  // The colour of the client area's background erase (a system colour or RGB).
  TColor Color = clBtnFace;
  // Repaints the client area now (Refresh) or at the next turn of the message loop (Invalidate).
  void Refresh();
  void Invalidate();
  // Before long work in the message loop's thread: the window repainted and what was set so far (caption,
  // cursor) handed to the window system now, as the work keeps the loop from sending it.
  void ShowNow();
  // Only while Paint runs: draws the bitmap at its own size with its top-left at (x, y) of the client
  // area, clipped to it.
  void PaintBitmap(Integer x, Integer y, TBitmap& bitmap);
  // Only while Paint runs: fills a rectangle of the client area with a colour (a system colour or RGB).
  void PaintRect(const TRect& rect, TColor color);

  TMainMenu* Menu() const { return menu_; }
  // Shows the menu's bar at the top of the window; nullptr removes it. The menu's real shortcuts work
  // only while it is the form's menu.
  void SetMenu(TMainMenu* menu);

  // The number other programs know this window by.
  virtual Integer Handle() const;

  // Files dropped on the window reach FilesDropped (local files only, as a file manager drops them).
  void SetAcceptDroppedFiles(bool accept);

  // The mouse over a control of the form goes through the form's hit test first, as over the client
  // area: the control handles the event only when this returns true. A left press the hit test answers
  // with caption starts moving the window instead.
  bool ControlMayHandleMouse(QMouseEvent* e);
  // Moves the window with the mouse while the left button stays down, from the press at pressAt: the
  // window manager's move where it offers one, else our own.
  void StartWindowDrag(QPoint pressAt);
  bool WindowDragging() const { return ownDrag_; }
  // The client point of the mouse cursor.
  TPoint ScreenToClient(TPoint screen) const;

 protected:
  virtual bool CloseQuery() { return true; }
  virtual void DoClose(TCloseAction& action) {}
  // The client area needs painting; the background was erased first unless WMEraseBkgnd answered
  // non-zero.
  virtual void Paint() {}
  virtual Integer WMEraseBkgnd() { return 0; }
  // The client area changed its size.
  virtual void Resize() {}
  // A key went down while the window had the focus (virtual-key code); a handler may set key to 0.
  virtual void KeyDown(Word& key, TShiftState shift) {}
  // The window manager maximised (SC_MAXIMIZE) or restored (SC_RESTORE) the window. The change is
  // undone first, as a system command that is handled does not happen by itself; answering false lets
  // it happen after all.
  virtual bool SysCommand(Word command) { return false; }
  // Only a form that answers true here gets those commands; for the others the change simply happens.
  virtual bool CatchesSysCommands() const { return false; }
  // The window moved.
  virtual void Moved() {}
  // The hit test, asked before every move, press and double click over the client area reaches the
  // handlers below: HTCLIENT lets the event through, HTCAPTION makes a left press move the window (and
  // a double click the caption's, NCDoubleClick), HTNOWHERE keeps it from them.
  virtual Integer NCHitTest(const TMouseAt& at) { return HTCLIENT; }
  virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {}
  virtual void MouseMove(TShiftState shift, Integer x, Integer y) {}
  virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {}
  virtual void DblClick() {}
  // A press reached the window while it was not the active one: the click activates it.
  virtual void MouseActivate(TMouseButton button) {}
  virtual void NCDoubleClick() {}
  // The wheel turned by whole notches (delta: WHEEL_DELTA per notch, positive away from the user).
  virtual void MouseWheel(Integer delta, TShiftState shift) {}
  // Local files and folders dropped on the window, in the order of the drop.
  virtual void FilesDropped(const std::vector<std::string>& paths) {}
  // Every key press of the window after the menu shortcuts had their chance and before KeyDown; true
  // stops the key there. nativeKey: the X key code of the key (0 without one).
  virtual bool ChildKey(Word& key, TShiftState shift, unsigned nativeKey) { return false; }

 private:
  friend class TFormClient;
  friend class TFormWindow;
  Integer MenuBarHeight(Integer width) const;
  // The frame around the window on each side where the form knows it: none for a frameless window, the
  // window manager's frame once it has framed the window. Qt's own idea of the frame is stale for a
  // while after the window is mapped anew or its frame changes, so the frame is remembered from when it
  // was last seen.
  std::optional<QMargins> KnownMargins() const;
  // The frame as far as anyone knows: the known one, else what Qt reports (none before the first map).
  QMargins CurrentMargins() const;
  // The inner area's and the outer top-left corner.
  QPoint InnerPos() const;
  QPoint FramePos() const;
  // A hidden window's inner place: the one it left or was last asked for (Qt's may be stale).
  std::optional<QPoint> hiddenInnerPos_;
  void HideWindow();
  // While a maximise of the window manager's is handled, the place the window had before it.
  std::optional<QPoint> placeBeforeMaximise_;
  // Outer size less inner size: the known frame, else the frame a framed window will get.
  TSize FrameExtent() const;
  // The largest outer size: the maximum track size, less the frame a frameless window lacks.
  TSize MaxTrackSize() const;
  // A window asked to stand with its frame at (left, top) and this inner size.
  void PlaceWindow(QPoint framePos, QSize size);
  QMargins margins_;
  bool marginsKnown_ = false;
  void MeasureMargins();
  // Places and sizes asked of the window system that it has not confirmed yet.
  mutable TAskedGeometries asked_;
  void Ask(QPoint framePos, QSize size);
  const TAskedGeometries::TEntry* Asked() const;
  // While the form itself moves or resizes the window, Qt reports the new geometry at once; that is no
  // answer from the window system, whose own answers (and late ones to older requests) come later.
  bool applying_ = false;
  struct Applying {
    TForm* form;
    explicit Applying(TForm* f) : form(f) { form->applying_ = true; }
    ~Applying() { form->applying_ = false; }
  };
  QPointer<TFormWindow> window_;
  QWidget* client_ = nullptr;
  TMainMenu* menu_ = nullptr;
  QPainter* painter_ = nullptr;  // set while Paint runs
  bool changingState_ = false;   // the form itself changes the window state
  // Mouse routing: a press the handlers got also sends them its release; our own window move; the part
  // of a wheel turn short of a notch.
  bool pressDelivered_ = false;
  bool ownDrag_ = false;
  QPoint dragOffset_;
  // A left press on the caption moves the window once the mouse has gone a drag's distance with the
  // button down; until then the press may be a click or the first of a double click.
  bool movePending_ = false;
  QPoint movePressAt_;
  void CaptionPress(QMouseEvent* e);
  // Handles a move or release while a move is pending; false when none is.
  bool PendingMove(QMouseEvent* e);
  int wheelRest_ = 0;
  void ClientMouse(QMouseEvent* e);
  void ClientWheel(QWheelEvent* e);
  TFormBorderStyle borderStyle_ = bsSizeable;
};

// The shift state of a Qt mouse or key event's modifiers and buttons.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// The virtual-key code of a Qt key (0 when it has none).
Word QtKeyToVirtualKey(int qtKey);

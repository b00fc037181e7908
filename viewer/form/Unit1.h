#pragma once
// TForm1, the viewer's one main window. It owns its state as one object per concern (the document, the
// view, the pointer, the chrome, the slideshow, the commands'); its code is split over the folders of
// those concerns (see viewer/README.md).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/SPIs/SPIs.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Pascal.h"
#include "platform/core/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Timers.h"
#include "viewer/chrome/Chrome.h"
#include "viewer/chrome/ChromeState.h"
#include "viewer/commands/CommandState.h"
#include "viewer/document/Document.h"
#include "viewer/form/Ids.h"
#include "viewer/pointer/Pointer.h"
#include "viewer/slideshow/Show.h"
#include "viewer/view/View.h"

class TBitmap;
class TGIFImage;
struct TAheadPicture;
struct TCopyData;
struct TKeyChoice;
struct TKeyContext;

class TForm1 : public TForm {
 public:
  // args: the command-line arguments after the program name.
  explicit TForm1(std::vector<std::string> args);
  ~TForm1() override;

  // Start-up: everything the window needs, in its fixed order (FormCreate.cpp).
  void FormCreate();
  // Shutdown after the message loop (Lifecycle.cpp).
  void FormDestroy();
  void FormClose(TCloseAction& action);
  // The window is closing: commands from other viewers and layouts are ignored.
  bool Closing() const { return closing_; }
  // The session is ending: mark closing and allow it (result 1).
  Integer WMQueryEndSession();

  // pid | 0x40000000: positive, distinct from the instance number, pid recoverable.
  Integer Handle() const override;

  // Menus built from the menu table.
  TMainMenu* MainMenu1() const { return mainMenu1_.get(); }
  TMainMenu* MainMenu2() const { return mainMenu2_.get(); }
  TPopupMenu* PopupMenu(int n) const;  // 1..9
  // The item of that id in any of the form's menus; raises EInvalidOperation for an unknown id.
  TMenuItem* Item(TMenuId id) const;
  TMenuItem* FindItem(TMenuId id) const;
  // The item of a name that comes from outside the code (a test driving the program), nullptr if none.
  TMenuItem* FindItemNamed(std::string_view name) const;

  // The picture shown, its holders and its folder list.
  TDocument& Document() { return document_; }
  const TDocument& Document() const { return document_; }
  // What the commands keep between one command and the next.
  TCommandState& Commands() { return commands_; }
  const TCommandState& Commands() const { return commands_; }

  // Loading (Loading*.cpp). OpenImage loads a path or the clipboard pseudo name, applies the placement
  // hand-over and chooses the first zoom; the caller then sets CurrentName and resets the view.
  // A picture decoded ahead of the step (its holders are taken) replaces the copy and the decode.
  bool OpenImage(const std::string& name, TAheadPicture* ahead = nullptr);
  // Decodes the neighbour of the current file in that direction (1 previous, 2 next) on a worker.
  void DecodeNextAhead(Integer direction);
  bool LoadImageFile(const std::string& path, TAheadPicture* ahead = nullptr);
  // Decodes a load copy by its extension; messages name displayName (the user's file).
  bool DecodeImageFile(const std::string& path, const std::string& displayName,
                       TAheadPicture* ahead = nullptr);
  bool CanOpenFile(const std::string& path);
  bool CanOpenFileQuiet(const std::string& path) const;
  void ReleaseJpegImage();
  // The area available on the window's monitor.
  struct TWorkArea {
    Integer Top = 0, Left = 0, Width = 0, Height = 0;
  };
  TWorkArea GetWindowWorkArea() const;
  // Whether a picture of that size, shown at the first zoom a load would choose, fits a window.
  bool ShowableAtFirstZoom(Integer width, Integer height);
  // A new or resized window is moved, as little as it takes, so that its frame lies inside the work
  // area of its monitor (its top-left corner first when it is larger).
  void KeepFrameInWorkArea();

  // Open, drop, reload and undo (OpenCommands.cpp). OpenKeepingZoom keeps the zoom for an image of the
  // same size.
  bool OpenKeepingZoom(const std::string& name);
  void Open1Click(TObject* sender);
  void Reload1Click(TObject* sender);
  void Undo1Click(TObject* sender);
  void GIF1Click(TObject* sender);
  void CgFile1Click(TObject* sender);
  // Files dropped on the window: during a slideshow its new list, else the first one opened.
  void FilesDropped(const std::vector<std::string>& paths) override;
  // The GIF animation plays on Image1 over the view: started on a file, shown or not, placed again at
  // the zoom, moved with a scroll bar (its Left or Top), stopped and hidden.
  void StartGifAnimation(const std::string& path);
  bool GifAnimationShows() const;
  void RestartGifAnimation();
  void MoveGifSurface(bool horizontal, Integer offset);
  void StopGifAnimation();
  TImage* Image1() const { return image1_.get(); }

  // The 500 ms refresh (Refresh.cpp): Timer1 runs it for the life of the window.
  void Timer1Timer(TObject* sender);
  TTimer* Timer1() const { return timer1_.get(); }

  // The keyboard command table (KeyTable.cpp): every key-down after the menu shortcuts; true stops the
  // key before FormKeyDown.
  bool CMChildKey(Word& key, TShiftState shift);
  void FormKeyUp(Word&, TShiftState) {}
  // Keys that come while the window mode changes (the change handles waiting input) wait for the
  // change to end, and then run in their order.
  struct TModeSwitchKeys {
    TForm1& form;
    explicit TModeSwitchKeys(TForm1& f) : form(f) { ++form.modeSwitchDepth_; }
    ~TModeSwitchKeys() { --form.modeSwitchDepth_; }
  };
  void RunKeysHeldBackBySwitch();

  // Rendering, zoom and scrolling (Rendering*.cpp, Zoom.cpp). The view is rendered into DisplayBuffer
  // and painted from there; every change of zoom, image or mode ends in ApplyZoom.
  void RenderView();
  TView& View() { return view_; }
  const TView& View() const { return view_; }
  void RenderViewBig();
  void RedrawImage();
  void ApplyZoom();
  // ApplyZoom with the window kept to the zoomed size.
  void ApplyZoomKeepingWindowSize();
  void FormResize();
  void FormPaint();
  void FormKeyDown(Word& key, TShiftState shift);
  void ScrollBar1Change(TObject* sender);
  void ScrollBar2Change(TObject* sender);
  Integer WMEraseBkgnd() override;
  // sender: a zoom item, whose Tag is the new zoom; nullptr when the caller has set ZoomPercent.
  void ZoomClick(TObject* sender);
  void StepZoom(Integer direction);
  void N23Click(TObject* sender);
  void MakeVisiblePartBitmap();
  // Both scroll positions 0 without their change handlers running.
  void ResetScrollPositions();
  TScrollBar* ScrollBar1() const { return scrollBar1_.get(); }  // horizontal
  TScrollBar* ScrollBar2() const { return scrollBar2_.get(); }  // vertical
  TPanel* Panel1() const { return panel1_.get(); }              // the corner between the bars
  TStatusBar* StatusBar1() const { return statusBar1_.get(); }

  // View reset after a load and fit to screen (ViewReset*.cpp).
  void ResetViewAfterLoad();
  // After another image opened into this window: fitted again in fit mode (leaving it later still
  // returns to the place and zoom from before fitting), else the zoom kept for an image of the old size.
  void ShowOpenedImage(Integer oldWidth, Integer oldHeight, Integer oldZoom);
  void ToggleFitScreen();
  // Leaves fit-to-screen mode: the normal maximise button comes back.
  void EndFitState();
  void N53Click(TObject* sender);
  // The smallest outer size the frame can be dragged to (WM_GETMINMAXINFO), and its use.
  TSize MinTrackSize() const;
  void ApplyMinTrackSize();

  // The folder list and browsing (FolderList*.cpp). direction 1 previous, 2 next; target 0 this window,
  // 1 a new viewer.
  void BuildFolderFileList(const std::string& folder);
  void RefreshFolderList();
  void OpenNeighbourImage(Integer direction, Integer target);
  void F1Click(TObject* sender);
  void F2Click(TObject* sender);
  void N55Click(TObject* sender);
  void N56Click(TObject* sender);
  // The current image opened again in a new viewer placed beside this one.
  void C1Click(TObject* sender);

  // The import plug-ins (Plugins.cpp): the form's manager SPIs1 loads them when the form is created and
  // keeps import plug-ins only.
  void CreatePluginManager();
  TSPIs* SPIs1() const { return spis1_.get(); }
  // Printing is handed to the print manager (Print.cpp).
  void PrintWithManager();
  void Print1Click(TObject* sender);

  // Image transforms and pixel operations (Transforms.cpp). Operations act on the big image when it
  // holds the image, else on the working bitmap; TransformWithProgress first moves a JPEG to the big
  // image and shows a progress caption.
  void ApplyPixelOperation(Integer op);
  void TransformWithProgress(Integer kind);
  void RotateImage(Integer angle);
  void RotateBigBitmap(Integer angle);
  void FlipHorizontal(TBitmap* bitmap, Integer x, Integer y, Integer width, Integer height);
  void FlipVertical(TBitmap* bitmap, Integer x, Integer y, Integer width, Integer height);
  void DrawGrid();
  void ApplyRasterOperation();
  void H1Click(TObject* sender);
  void V2Click(TObject* sender);
  void N9092Click(TObject* sender);
  void N27021Click(TObject* sender);
  void B1Click(TObject* sender);
  void G2Click(TObject* sender);
  void I3Click(TObject* sender);
  // Commands for all viewers (MultiViewer*.cpp) and arranging them (Arrange.cpp). WMCopyData runs the
  // command another viewer sent.
  void WMCopyData(const TCopyData& data);
  void N15Click(TObject* sender);
  void N18Click(TObject* sender);
  void N21Click(TObject* sender);
  void M3Click(TObject* sender);
  void N62Click(TObject* sender);
  void N63Click(TObject* sender);
  void N64Click(TObject* sender);
  void N54Click(TObject* sender);
  void N202Click(TObject* sender);
  void N65Click(TObject* sender);

  // Saving (Saving*.cpp). mode 0 image, 1 screenshot, 2 slideshow screen, 3 image named with the
  // clipboard text; visiblePart 1 saves VisiblePartBitmap.
  bool SaveAsDialog(Integer mode, Integer visiblePart);
  bool SaveImageAs(const std::string& name, Integer visiblePart);
  bool SaveScreenshotAs(const std::string& name);
  bool OverwriteSave();
  bool CanSaveFile(const std::string& name) const;
  void SaveAs1Click(TObject* sender);
  void Save1Click(TObject* sender);
  void N36Click(TObject* sender);
  void I2Click(TObject* sender);
  void S3Click(TObject* sender);
  TSaveDialog SaveDialog1;

  // The clipboard (ClipboardCommands.cpp). target 0 clipboard or new viewer, 1 print manager; openNew 1
  // opens the range in a new viewer.
  void CopyImageOrRange(Integer target, Integer openNew);
  void PasteFromClipboard();
  void Copy1Click(TObject* sender);
  void Paste1Click(TObject* sender);
  void I1Click(TObject* sender);
  void N40Click(TObject* sender);
  void F4Click(TObject* sender);
  void N17Click(TObject* sender);
  void N38Click(TObject* sender);
  void N43Click(TObject* sender);
  void Timer3Timer(TObject* sender);
  TTimer* Timer3() const { return timer3_.get(); }

  // The tools libraries (ToolsDispatcher.cpp): one command code bound, called and applied; true when
  // the export returned 0.
  bool CallToolsLibrary(Integer code);
  // The list windows (ListHandOver.cpp): mode 4 the file list, 5 the chooser, 0 by "CgSelectDefault" and
  // Shift; the dispatcher's steps for the list codes around the call.
  // Mode 0 opens the file list or the chooser by shiftStar (Shift or NumPad 5 with the caller's key or
  // button) and the "CgSelectDefault" setting.
  void OpenListWindow(Integer mode, bool shiftStar = false);
  // While one is open, keys and the wheel are ignored.
  bool ListWindowOpen() const;
  std::string ListSourcePath() const;
  bool CheckListSource(Integer code);
  void ListStepsBeforeCall(Integer code);
  void ListResultSteps(Integer code);
  void ListClosingSteps(Integer code);
  void WriteSlideshowHistoryFiles();
  void SaveClipboardHandOver(const std::string& folder);
  // The clipboard picture at target as a link of its hand-over file, which is written only when the
  // picture changed since; false when no link could be made.
  bool LinkHandOverPicture(const std::string& target);
  void DropHandOverPicture();
  void N19Click(TObject* sender);
  void N20Click(TObject* sender);
  void N7Click(TObject* sender);
  void B3Click(TObject* sender);
  void H3Click(TObject* sender);
  void M2Click(TObject* sender);
  void O2Click(TObject* sender);
  void DLL2Click(TObject* sender);
  void Op1Click(TObject* sender);
  void N10Click(TObject* sender);
  void F3Click(TObject* sender);
  void GIF2Click(TObject* sender);
  void I5Click(TObject* sender);
  void D1Click(TObject* sender);
  void StableDiffusion1Click(TObject* sender);

  // The slideshow (Slideshow.cpp). NextRandomSlide loads the next image into SlideTileBitmap (a black
  // tile with a message when it cannot be read; path then empty); false when the list is empty and the
  // window closes.
  void S1Click(TObject* sender);
  void Timer2Timer(TObject* sender);
  // tile: the tile's place in the frame, for the picture prepared ahead (-1: none).
  bool NextRandomSlide(Integer tileWidth, Integer tileHeight, std::string& path, Integer tile = -1);
  // Loads a tile's picture; a JPEG is decoded at the smallest scale that still covers the tile's size.
  bool LoadSlideImage(const std::string& path, Integer tileWidth, Integer tileHeight);
  bool LoadShellThumbnail(const std::string& path);
  // Starts preparing the pictures the next frame will draw.
  void PrepareNextSlideFrame();
  TTimer* Timer2();
  void StartSlideshowWithLayout(Integer layout);  // the start items
  void SetSlideLayout(Integer layout);            // the layout items of the slideshow menu
  void SetSlideInterval(Integer ms);
  void RestartSlideTimer();  // state 0, the next frame at once
  void N26Click(TObject* sender);
  void N48Click(TObject* sender);
  void N110Click(TObject* sender);
  void N111Click(TObject* sender);
  void N35Click(TObject* sender);
  void C2Click(TObject* sender);
  void N31Click(TObject* sender);
  void N32Click(TObject* sender);
  void N34Click(TObject* sender);
  void N50Click(TObject*) { StartSlideshowWithLayout(0); }
  void N1x12Click(TObject*) { StartSlideshowWithLayout(1); }
  void N2x12Click(TObject*) { StartSlideshowWithLayout(2); }
  void N3x12Click(TObject*) { StartSlideshowWithLayout(3); }
  void N2x22Click(TObject*) { StartSlideshowWithLayout(4); }
  void N3x22Click(TObject*) { StartSlideshowWithLayout(5); }
  void N4x22Click(TObject*) { StartSlideshowWithLayout(6); }
  void N3x32Click(TObject*) { StartSlideshowWithLayout(7); }
  void N3x42Click(TObject*) { StartSlideshowWithLayout(8); }
  void N28Click(TObject*) { SetSlideLayout(0); }
  void N1x11Click(TObject*) { SetSlideLayout(1); }
  void N2x11Click(TObject*) { SetSlideLayout(2); }
  void N3x11Click(TObject*) { SetSlideLayout(3); }
  void N2x21Click(TObject*) { SetSlideLayout(4); }
  void N3x21Click(TObject*) { SetSlideLayout(5); }
  void N4x21Click(TObject*) { SetSlideLayout(6); }
  void N3x31Click(TObject*) { SetSlideLayout(7); }
  void N3x41Click(TObject*) { SetSlideLayout(8); }
  void N42Click(TObject*) { SetSlideInterval(4000); }
  void N71Click(TObject*) { SetSlideInterval(7000); }
  void N101Click(TObject*) { SetSlideInterval(10000); }
  void N151Click(TObject*) { SetSlideInterval(15000); }
  void N201Click(TObject*) { SetSlideInterval(20000); }
  TSlideshow& Slideshow() { return slideshow_; }
  const TSlideshow& Slideshow() const { return slideshow_; }
  // The seed of the slideshow's random source; empty: seeded from the clock at each start. Tests fix it.
  std::optional<std::uint32_t> SlideRandomSeed;
  // The next frame's pictures are prepared while a frame shows; tests compare with the show without.
  bool SlideDecodeAhead = true;

  // Mouse modes, range frame, point markers and read-outs (Mouse*.cpp).
  void Image1MouseDown(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
  void Image1MouseMove(TObject* sender, TShiftState shift, Integer x, Integer y);
  // WM_MOUSEACTIVATE and WM_NCLBUTTONDBLCLK.
  void MouseActivate(TMouseButton button) override;
  void NCDoubleClick() override;
  void ShowDragOnScrollBars(Integer x, Integer y);
  void FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
  void FormDblClick(TObject* sender);
  void RGBC1Click(TObject* sender);
  void Locate1Click(TObject* sender);
  void Range1Click(TObject* sender);
  void Range2Click(TObject* sender);
  void R3Click(TObject* sender);
  void Shape0MouseDown(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
  void ShapeRMouseDown(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
  void ShapeRMouseMove(TObject* sender, TShiftState shift, Integer x, Integer y);
  void ShapeRMouseUp(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
  void ShowPixelColor(TColor color);
  void ShowRangeInfo();
  TRect GetRangeRectInImage() const;
  // A range is selected: the frame shows and its state is not rfsNone.
  bool RangeSelected() const;
  // The frame's rectangle in client pixels (Right = Left + Width); empty while it is hidden.
  TRect RangeShapeRect() const;
  // The mouse modes named switched off, as their items do (the window keeps its size while a layout
  // runs).
  void SwitchOffMouseModes(bool range, bool locate, bool rgb);
  // Image-only mode: a range whose mode was left is cleared with its frame.
  void CompletePendingRangeExit();
  TShape* ShapeR() const { return shapeR_.get(); }
  // What the mouse is doing: modes' hidden panels, the range frame's state, drag scrolling.
  TPointer& Pointer() { return pointer_; }
  const TPointer& Pointer() const { return pointer_; }
  TShape* PointMarker(Integer i) const { return markers_.at(static_cast<size_t>(i)).get(); }
  void CreatePointMarkers();
  void FreePointMarkers();

  // The magnifier box (Magnifier.cpp).
  void ShowZoomBox();
  void PlaceZoomBox();
  void DrawZoomBox();
  TRect GetMonitorClip() const;
  void Zoom1Click(TObject* sender);
  void ImageZoomMouseMove(TObject* sender, TShiftState shift, Integer x, Integer y);
  // Hidden and switched off.
  void HideZoomBox();
  TPanel* PanelZoom() const { return panelZoom_.get(); }
  TImage* ImageZoom() const { return imageZoom_.get(); }

  // Hit test, wheel and wheel lock (Wheel.cpp).
  // By the event's own point and buttons: a quick click is up again before its press is handled.
  Integer WMNCHitTest(const TMouseAt& at);
  bool IsCursorInLeftHalf(TPoint client) const;
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  void WheelDown();
  void WheelUp();
  // The application-wide filter: the wheel is dropped while this viewer's lock holds.
  void HookApplicationMessages();
  void N51Click(TObject* sender);
  void H4Click(TObject* sender);
  // The wheel lock for all programs follows WheelLockAll (grabbed, released or retried).
  void UpdateWheelGrab();
  // Window mode, caption, title screens and the notice (WindowMode.cpp, TitleScreen.cpp).
  TViewerControls& Controls() const { return *controls_; }
  TChromeState& Chrome() { return chrome_; }
  const TChromeState& Chrome() const { return chrome_; }
  // 1 image-only mode, anything else window mode; nothing once the stored mode was neither.
  void SetWindowMode(Integer mode);
  // The change itself, from the place left; back: the place to return to.
  void SwitchWindowMode(Integer mode, TPoint left, std::optional<TPoint> back);
  // The frame and menu bar of the current mode, without the rest of a switch.
  void ApplyWindowMode();
  // The caption for the current image; also sets the application's title.
  std::string BuildCaption();
  void LayoutSystemButtons();
  TSize CloseButtonSize() const;
  void ShowMaximiseGlyph();
  void ShowRestoreGlyph();
  void DrawTitleScreen();
  void DrawWelcomeScreen();
  // The paste button follows the clipboard: enabled with its glyph while a bitmap is there.
  void UpdatePasteGlyph();
  // The centred notice; hideAfter hides it again after 1.5 s (NoticeTimer), else its owner hides it
  // (HideNotice). The large notice stays until HideNotice.
  void ShowNotice(const std::string& text, const std::string& shortText, bool hideAfter);
  void ShowNoticeLarge(const std::string& text);
  void HideNotice();
  TTimer* NoticeTimer() const { return noticeTimer_.get(); }
  // A control of the chrome by name shown, hidden, enabled or disabled; unknown names change nothing.
  void SetControlVisible(TControlId id, bool visible);
  void SetControlEnabled(TControlId id, bool enabled);
  void M4Click(TObject* sender);
  void Close1Click(TObject* sender);
  void SpdBtnMiniClick(TObject* sender);
  void SpdBtnMaxClick(TObject* sender);
  void SpdBtnCloseClick(TObject* sender);
  void TitleSpdBtn1Click(TObject* sender);
  void TitleSpdBtn2Click(TObject* sender);
  void TitleSpdBtn3Click(TObject* sender);
  void CheckBox1Click(TObject* sender);

  // Floating button panels (Panels*.cpp).
  void UpdateButtonFontStyles();
  void LayoutButtonPanels(const std::string& name);
  void LayoutSaveButtons(const std::string& name);
  void LayoutSystemPanel(const std::string& name);
  // The large column at its side and height (after the cursor when it follows it).
  void PlaceButtonPanel();
  void HideButtonPanels();
  // The visible navigation panel hidden (large set: the column and the save buttons; compact set: its
  // one panel); true when it was visible. ShowNavigationPanel lays it out and shows it again.
  bool HideNavigationPanel();
  void ShowNavigationPanel();
  // A range press of image-only mode: the floating panels go; the save buttons stay unless the welcome
  // screen is up.
  void HidePanelsForRange();
  // Parked panels brought into view for the cursor at a client point, or parked again once it left
  // them. The mouse-move handler covers only the compact panel and a column on the left (fromHitTest
  // false); the hit test covers every panel.
  void HoverButtonPanels(TPoint client, bool fromHitTest);
  void MoveSystemPanelToRightEdge();
  TSize ButtonPanelSize() const;
  // After a load: the panels laid out for the new image and shown unless they are parked.
  void ShowButtonPanelsAfterLoad(const std::string& path);
  TPanelState PanelStateOf(const std::string& name) const;
  void AppActivate(TObject* sender);
  void AppDeactivate(TObject* sender);
  void SpdBtnReturnClick(TObject* sender);
  void SpdBtnNextClick(TObject* sender);
  void SpdBtnNewReturnClick(TObject* sender);
  void SpdBtnNewNextClick(TObject* sender);
  void B1SpdBtn1Click(TObject* sender);
  void B1SpdBtn4Click(TObject* sender);
  void B2SpdBtn4Click(TObject* sender);
  void B1SpdBtn5Click(TObject* sender);
  void B3SpdBtn5Click(TObject* sender);
  void B1SpdBtn6Click(TObject* sender);
  void Base21Click(TObject* sender);
  void Base22Click(TObject* sender);
  void B3SpdBtn1Click(TObject* sender);
  // The range buttons.
  void SpdBtnRangeNewClick(TObject* sender);
  void SpdBtnRangeCopyClick(TObject* sender);
  void SpdBtnRangeExitClick(TObject* sender);
  void SpdBtnEraseClick(TObject* sender);
  void F5Click(TObject* sender);

  // Popup and shell menus (PopupMenus.cpp). fromKeyboard 1: opened by a key, at the client's corner.
  void ShowViewerMenu(Integer fromKeyboard);
  // The menu ShowViewerMenu shows (PopupMenu1 rebuilt, or the slideshow menu), without showing it.
  TPopupMenu* BuildViewerMenu();
  void ShowShellMenu(Integer fromKeyboard);
  TPoint MenuPosition(Integer fromKeyboard) const;
  void Edit1Click(TObject* sender);
  void T1Click(TObject* sender);

  // Shell integration (Shell*.cpp). mode 0 centred, 1 tiled, 2 stretched, -1 none.
  void SetDesktopWallpaper(Integer mode);
  void C4Click(TObject* sender);
  void Tile2Click(TObject* sender);
  void Z4Click(TObject* sender);
  void N59Click(TObject* sender);
  void N37Click(TObject* sender);
  void DisplayProperty();
  void N5Click(TObject* sender);
  void H2Click(TObject* sender);
  void N22Click(TObject* sender);
  void N39Click(TObject* sender);
  void About1Click(TObject* sender);
  // Drags the current file out of the window (Ctrl + left drag on the picture).
  void StartDragOut();
  // The chooser of the open-with command: an index into the applications, or -1; tests replace it.
  std::function<int(const std::vector<std::string>& names)> ChooseApplication;

  const std::vector<std::string>& Args() const { return args_; }
  // FormCreate closed the window before it was shown (its file could not be opened).
  bool ClosedDuringCreate() const { return closedDuringCreate_; }

  // How further viewers are started and how long start-up waits between them; tests replace these.
  std::function<int(const std::vector<std::string>&)> SpawnViewer;
  std::function<void(DWORD)> SleepMs;
  // The local time for generated names and stamps; tests replace it.
  std::function<TDateTime()> Clock;

 protected:
  void DoClose(TCloseAction& action) override { FormClose(action); }
  // WM_SYSCOMMAND's maximise and restore, and WM_MOVE.
  bool SysCommand(Word command) override;
  bool CatchesSysCommands() const override { return true; }
  void Moved() override;
  void Paint() override { FormPaint(); }
  void Resize() override;
  void KeyDown(Word& key, TShiftState shift) override { FormKeyDown(key, shift); }
  Integer NCHitTest(const TMouseAt& at) override { return WMNCHitTest(at); }
  void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    Image1MouseDown(this, b, s, x, y);
  }
  void MouseMove(TShiftState s, Integer x, Integer y) override { Image1MouseMove(this, s, x, y); }
  void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    FormMouseUp(this, b, s, x, y);
  }
  void DblClick() override { FormDblClick(this); }
  void MouseWheel(Integer delta, TShiftState shift) override;
  bool ChildKey(Word& key, TShiftState shift, unsigned nativeKey) override;

 private:
  // The window's state by concern; declared first, so that every wiring below finds it built.
  TDocument document_;
  TCommandState commands_;
  TSlideshow slideshow_;
  TChromeState chrome_;
  TView view_;
  TPointer pointer_;
  bool closing_ = false;
  // Inside ApplyZoomKeepingWindowSize: the layout keeps the window at the zoomed size.
  bool keepWindowSize_ = false;

  void BuildMenus();
  void AppendKeyTexts();
  // Opens the file the command line names; true when it opened, so that its folder list is built.
  bool OpenCommandLine();
  // The screenshot of the window's monitor taken with the panels out of the picture.
  void TakeScreenshot(bool toClipboard);
  bool copyScreenshot_ = false;
  std::vector<std::string> args_;
  std::unique_ptr<TSPIs> spis1_;
  std::unique_ptr<TMainMenu> mainMenu1_, mainMenu2_;
  std::vector<std::unique_ptr<TPopupMenu>> popups_;
  std::unique_ptr<TViewerControls> controls_ = std::make_unique<TViewerControls>(*this);
  void WireChrome();
  void WirePanels();
  // A right press on a floating button: its submenu for the state.
  void PanelButtonMouseDown(TSpeedButton& button, TMouseButton mouse);
  void PanelButtonMouseMove(TSpeedButton& button, Integer x, Integer y);
  void LayoutLargeSet(TPanelState state, bool range);
  void LayoutCompactSet(TPanelState state, bool range);
  // The slideshow interval stepped by delta ms (not below 1 s) and the next frame shown at once.
  void StepSlideshowInterval(Integer delta);
  bool chromeWired_ = (WireChrome(), true);
  bool noticeHidColumn_ = false;  // the button column was visible when the notice came
  Integer modeSwitchDepth_ = 0;
  std::vector<std::pair<Word, TShiftState>> keysHeldBackBySwitch_;
  std::unique_ptr<TTimer> noticeTimer_;
  bool closedDuringCreate_ = false;
  bool opened_ = false;
  bool destroyed_ = false;

  // View controls, hidden until the layout needs them.
  template <typename T, typename... A>
  std::unique_ptr<T> HiddenControl(TControlId id, A&&... args) {
    auto c = std::make_unique<T>(*this, std::string(id.Name()), std::forward<A>(args)...);
    c->Hide();
    return c;
  }
  void MoveJpegToBigImage();
  void ResetViewAfterRotation();
  void TransformCommand(Integer kind, Integer op);
  void ApplyToolResult(Integer code, TColor oldBackground, Integer oldChangeButton, Integer oldSystemButton,
                       Integer oldCtrlSMode, double oldScale);
  void ApplyOptions(TColor oldBackground, Integer oldChangeButton, Integer oldSystemButton,
                    Integer oldCtrlSMode, double oldScale);
  void FillRange();
  void ReopenAtLoadSize();
  void LayOutForZoom();  // ApplyZoom's steps while the layout is busy
  std::unique_ptr<TScrollBar> scrollBar1_ = HiddenControl<TScrollBar>(ctl::ScrollBar1, sbHorizontal);
  std::unique_ptr<TScrollBar> scrollBar2_ = HiddenControl<TScrollBar>(ctl::ScrollBar2, sbVertical);
  std::unique_ptr<TPanel> panel1_ = HiddenControl<TPanel>(ctl::Panel1);
  std::unique_ptr<TStatusBar> statusBar1_ = HiddenControl<TStatusBar>(ctl::StatusBar1);
  bool scrollBarsWired_ = WireScrollBars();
  bool WireScrollBars();
  // A scroll bar moved: the view and the GIF surface follow it.
  void FollowScrollBar(bool horizontal);
  // The client size the last layout was made for: a resize to it needs no new layout.
  Integer laidOutWidth_ = -1, laidOutHeight_ = -1;
  // Inside the one reload that the 10000-pixel limit or a failed JPEG decode may start.
  bool reopening_ = false;
  // Fit to screen moves the window itself; those moves are no user's move.
  bool togglingFit_ = false;
  // The clipboard watcher (every 1.5 s), enabled at the end of start-up.
  std::unique_ptr<TTimer> timer3_;
  std::unique_ptr<TTimer> timer2_;  // the slideshow frame timer, made on first use

  // The range frame, its markers and the magnifier.
  std::unique_ptr<TShape> shapeR_ = HiddenControl<TShape>(ctl::ShapeR, skInvertFrame);
  std::vector<std::unique_ptr<TShape>> markers_;
  std::unique_ptr<TPanel> panelZoom_ = HiddenControl<TPanel>(ctl::PanelZoom);
  std::unique_ptr<TImage> imageZoom_;
  bool mouseControlsWired_ = WireMouseControls();
  bool WireMouseControls();
  // A mode switched on or off by its item: tick, flag, status bar, window height and panel.
  void SetMouseMode(TMenuItem* item, bool& flag, bool& hidPanel, const char* text, bool on);
  void ModeOff(TMenuItem* item, bool& flag, bool& hidPanel);
  void RangePress(Integer x, Integer y);
  void PickPmdLayer(Integer x, Integer y);
  void DragScroll(Integer x, Integer y);
  // The range frame's shown/hidden state and its place, as the rules see them.
  void HideRangeFrame();
  // The refresh's steps.
  void MagnifierByKey();
  // The floating panels brought in or parked for the cursor, the mouse mode and Shift; the range buttons
  // placed.
  void RefreshButtonPanels();
  void LayoutRangeButtons();
  void SetItemEnabled(TMenuId id, bool enabled);
  void RetryWheelGrab();
  std::unique_ptr<TTimer> timer1_;
  // The key table's actions.
  void RunKeyRow(const TKeyChoice& choice, const TKeyContext& context);
  void RunArrowAction(const TKeyChoice& choice, const TKeyContext& context);
  void CtrlKeyOfImageOnlyMode(Word key);
  void SwitchToNextViewer(bool previous);
  // The GIF animation surface and the animation playing on it.
  std::unique_ptr<TImage> image1_ = HiddenControl<TImage>(ctl::Image1);
  std::unique_ptr<TGIFImage> gif_;
  bool image1Wired_ = WireImage1();
  bool WireImage1();
  void PlaceGifSurface();
  // The middle button held: the list window after the wait.
  void MiddleButtonHeld();
  bool middleHandled_ = false;
};

// The one main form of the process (set by the main routine).
extern TForm1* Form1;

// Start-up mutex: waits without time-out; nullptr when it cannot be taken (start-up goes on without it).
std::unique_ptr<TNamedMutex> AcquireStartupMutex();
void ReleaseStartupMutex(std::unique_ptr<TNamedMutex>& mutex);
// No other viewer of this executable runs. A failed process count counts as "others run", so the
// shared work folder is never wiped on a guess.
bool NoOtherViewerRuns();
// Where the count of running viewers comes from (default CountSameExeProcesses); tests replace it.
void SetViewerCountSource(std::function<Integer()> count);
// The existing files among the arguments, in order (empty arguments and folders skipped).
std::unique_ptr<TStringList> GetCommandLineFiles(const std::vector<std::string>& args);
// The start-up clean-up of the work folder's shared sub-folders (the icon folder stays while the picture
// of that name is an icon).
void CleanWorkFolders(const std::string& currentName);
void BringWindowToFront(TForm& form);
void BringMainFormToFront();
// The wheel lock for all programs given up (the last viewer ends), and its thread stopped at exit.
void ReleaseWheelGrab();
void StopWheelGrab();
// The argument vector that starts a further viewer on path.
std::vector<std::string> ViewerCommandLine(const std::string& path);

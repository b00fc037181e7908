#include "platform/ui/Forms.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SystemMetrics.h"

namespace {
class ClosingForm : public TForm {
 public:
  ClosingForm() : TForm("Form1") {}
  TCloseAction next = caHide;
  int closes = 0;

 protected:
  void DoClose(TCloseAction& a) override {
    ++closes;
    a = next;
  }
};

TEST(Forms, CloseGoesThroughDoClose) {
  ClosingForm f;
  f.Show();
  f.next = caNone;
  f.Widget()->close();  // the window's close button
  EXPECT_EQ(f.closes, 1);
  EXPECT_TRUE(f.Visible());
  f.next = caHide;
  f.Close();
  EXPECT_FALSE(f.Visible());
}

TEST(Forms, MenuBarAndClientArea) {
  TForm f("Form1");
  TMainMenu menu("MainMenu1");
  menu.Items()->Add(new TMenuItem("CgFile1", "ファイル(&F)"))->Add(new TMenuItem("Open1", "開く(&O)"));
  f.SetMenu(&menu);
  f.SetCaption("Zelkor Panomorph");
  f.SetClientSize(400, 300);
  f.Show();
  EXPECT_EQ(f.Caption(), "Zelkor Panomorph");
  EXPECT_EQ(f.ClientWidth(), 400);
  EXPECT_GT(f.Height(), f.ClientHeight());  // the bar sits above the client area
  ASSERT_NE(menu.Bar(), nullptr);
  EXPECT_EQ(menu.Bar()->actions().size(), 1);
  f.SetMenu(nullptr);
}

TEST(Dialogs, HookAnswersTheBox) {
  std::vector<TMessageBoxCall> calls;
  auto old = SetMessageBoxHook([&](const TMessageBoxCall& c) {
    calls.push_back(c);
    return IDOK;
  });
  EXPECT_EQ(MessageBox("text", "title", MB_OK | MB_ICONERROR), IDOK);
  SetMessageBoxHook(old);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Flags, MB_OK | MB_ICONERROR);
}
}  // namespace

// X11 answers moves late, and answers to older requests may arrive after a newer request was made: the
// place reads back as last asked until its own answer comes, so steps relative to it add up.
TEST(Forms, AskedPlaceHoldsUntilItsOwnAnswerComes) {
  using namespace std::chrono_literals;
  const auto t0 = TAskedGeometries::TClock::now();
  const QPoint p0(100, 80);
  const QSize s(400, 300), s2(400, 200);
  TAskedGeometries asked;
  EXPECT_EQ(asked.Latest(t0), nullptr);
  asked.Ask(QPoint(100, 81), s, p0, s, t0);
  asked.Ask(QPoint(100, 82), s, QPoint(100, 81), s, t0);
  asked.Ask(p0, s2, QPoint(100, 82), s, t0);
  // Late answers to the older requests, and the move of the newest before its resize.
  for (QPoint p : {QPoint(100, 81), QPoint(100, 82), p0}) asked.Answer(p, s, t0);
  ASSERT_NE(asked.Latest(t0), nullptr);
  EXPECT_EQ(asked.Latest(t0)->framePos, p0);
  EXPECT_EQ(asked.Latest(t0)->size, s2);
  asked.Answer(p0, s2, t0);
  EXPECT_EQ(asked.Latest(t0), nullptr);

  // The answer to a newer request settles the older ones whose answers never came.
  asked.Ask(QPoint(5, 5), s, p0, s2, t0);
  asked.Ask(QPoint(6, 6), s, QPoint(5, 5), s, t0);
  asked.Answer(QPoint(6, 6), s, t0);
  EXPECT_EQ(asked.Latest(t0), nullptr);

  // A place nobody asked for (the user dragged the window) is the truth at once.
  asked.Ask(QPoint(7, 7), s, QPoint(6, 6), s, t0);
  asked.Answer(QPoint(300, 7), s, t0);
  EXPECT_EQ(asked.Latest(t0), nullptr);

  // A request that is never answered (nothing changed) gives way after a while.
  asked.Ask(QPoint(7, 7), s, QPoint(7, 7), s, t0);
  EXPECT_NE(asked.Latest(t0 + 1s), nullptr);
  EXPECT_EQ(asked.Latest(t0 + 3s), nullptr);
}

// Moves of a shown window read back as asked, also before the window system has answered them.
TEST(Forms, StepsFromTheAskedPlaceAddUp) {
  TForm f("Form1");
  f.SetBounds(100, 80, 400, 300);
  f.Show();
  Application()->ProcessMessages();
  ASSERT_EQ(f.Top(), 80);
  for (Integer dy : {1, 1, -2}) f.SetBounds(f.Left(), f.Top() + dy, f.Width(), f.Height());
  EXPECT_EQ(f.Top(), 80);
  f.SetClientSize(300, 200);
  EXPECT_EQ(f.ClientWidth(), 300);
  EXPECT_EQ(f.Left(), 100);
  Application()->ProcessMessages();
  EXPECT_EQ(f.Left(), 100);
  EXPECT_EQ(f.Top(), 80);
  EXPECT_EQ(f.ClientWidth(), 300);
  EXPECT_EQ(f.ClientHeight(), 200);
}

// The largest window is the maximum track size, the screens plus a sizing frame on each side; a
// frameless window has no frame to allow for and stops at the screens.
TEST(Forms, TheLargestWindowAllowsOnlyForTheFrameItHas) {
  const Integer screenW = GetSystemMetrics(SM_CXVIRTUALSCREEN),
                screenH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  TForm framed("Form1"), frameless("Form2");
  frameless.SetBorderStyle(bsNone);
  for (TForm* f : {&framed, &frameless}) {
    f->SetBounds(10, 10, 300, 200);
    f->Show();
    Application()->ProcessMessages();
  }
  struct {
    TForm* form;
    Integer width, height;
  } cases[] = {{&framed, GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)},
               {&frameless, screenW, screenH}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form->Name);
    c.form->SetClientSize(3 * screenW, 3 * screenH);
    Application()->ProcessMessages();
    EXPECT_EQ(c.form->Width(), c.width);
    EXPECT_EQ(c.form->Height(), c.height);
    EXPECT_EQ(c.form->ClientWidth(), c.form->MaxClientWidth());
    EXPECT_EQ(c.form->ClientHeight(), c.form->MaxClientHeight());
    c.form->SetBounds(0, 0, 300, 200);
    c.form->SetBounds(0, 0, 3 * screenW, 3 * screenH);
    Application()->ProcessMessages();
    EXPECT_EQ(c.form->Width(), c.width);
    EXPECT_EQ(c.form->Height(), c.height);
  }
  EXPECT_EQ(frameless.ClientWidth(), screenW);
  EXPECT_EQ(frameless.ClientHeight(), screenH);
}

namespace {
class KeyCountingForm : public TForm {
 public:
  KeyCountingForm() : TForm("Form1") {}
  int keys = 0, childKeys = 0, presses = 0, releases = 0, closes = 0;
  bool stopInChild = false;
  std::vector<std::string> dropped;

 protected:
  bool ChildKey(Word&, TShiftState, unsigned) override {
    ++childKeys;
    return stopInChild;
  }
  void KeyDown(Word&, TShiftState) override { ++keys; }
  void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { ++presses; }
  void MouseUp(TMouseButton, TShiftState, Integer, Integer) override { ++releases; }
  void DoClose(TCloseAction& a) override {
    ++closes;
    a = caHide;
  }
  void FilesDropped(const std::vector<std::string>& paths) override { dropped = paths; }
};

void PostKey(QWidget* w) {
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
}

TEST(Forms, TheChildKeyHookRunsFirstAndCanStopTheKey) {
  KeyCountingForm f;
  f.Show();
  PostKey(f.Widget());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.childKeys, 1);
  EXPECT_EQ(f.keys, 1);
  f.stopInChild = true;
  PostKey(f.Widget());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.childKeys, 2);
  EXPECT_EQ(f.keys, 1);
}

TEST(Forms, DiscardingInputKeepsReleasesAndCloses) {
  KeyCountingForm f;
  f.Show();
  f.SetBounds(0, 0, 200, 100);
  QWidget* client = f.Client();
  for (int i = 0; i < 20; ++i) PostKey(f.Widget());
  const QPointF at(5, 5);
  QCoreApplication::postEvent(client, new QMouseEvent(QEvent::MouseButtonPress, at, client->mapToGlobal(at),
                                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(client, new QMouseEvent(QEvent::MouseButtonRelease, at, client->mapToGlobal(at),
                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  QCoreApplication::postEvent(f.Widget(), new QCloseEvent);
  DiscardPendingInput();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.keys, 0);
  EXPECT_EQ(f.childKeys, 0);
  EXPECT_EQ(f.presses, 0);
  EXPECT_EQ(f.closes, 1);
  // Input after the purge arrives again.
  PostKey(f.Widget());
  QCoreApplication::processEvents();
  EXPECT_EQ(f.keys, 1);
}

// Counts the key releases that reach a widget.
struct ReleaseCounter : QObject {
  int releases = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyRelease) ++releases;
    return false;
  }
};

TEST(Forms, DiscardingRepeatsDropsOnlyTheRepeatsOfThatKey) {
  KeyCountingForm f;
  f.Show();
  ReleaseCounter released;
  f.Widget()->installEventFilter(&released);
  auto post = [&](QEvent::Type type, int key, bool repeat) {
    QCoreApplication::postEvent(f.Widget(), new QKeyEvent(type, key, Qt::NoModifier, QString(), repeat));
  };
  for (int i = 0; i < 20; ++i) post(QEvent::KeyPress, Qt::Key_Right, true);
  post(QEvent::KeyPress, Qt::Key_Left, true);    // another key held
  post(QEvent::KeyPress, Qt::Key_Right, false);  // pressed again, not a repeat
  post(QEvent::KeyRelease, Qt::Key_Right, false);
  QCoreApplication::postEvent(f.Widget(), new QCloseEvent);
  DiscardPendingRepeats(VirtualKeyOfEvent(Qt::Key_Right, false, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.keys, 2);
  EXPECT_EQ(released.releases, 1);
  EXPECT_EQ(f.closes, 1);
  // Repeats after the purge arrive again.
  post(QEvent::KeyPress, Qt::Key_Right, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.keys, 3);
}

TEST(Forms, DroppedLocalFilesReachTheForm) {
  KeyCountingForm f;
  f.SetAcceptDroppedFiles(true);
  f.Show();
  EXPECT_TRUE(f.Widget()->acceptDrops());
  QMimeData data;
  // A Shift_JIS name comes as the file manager encodes its bytes, and reaches the form as those bytes.
  data.setUrls({QUrl::fromLocalFile("/tmp/a b.jpg"), QUrl("https://example.com/c.jpg"),
                QUrl::fromLocalFile("/tmp/d"), QUrl::fromEncoded("file:///tmp/%8E%CA%90%5E.jpg")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.Widget(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.Widget(), &drop);
  EXPECT_EQ(f.dropped, (std::vector<std::string>{"/tmp/a b.jpg", "/tmp/d", "/tmp/\x8E\xCA\x90\x5E.jpg"}));
}
}  // namespace

namespace {
TEST(Controls, ShapesPaintWithTheirPenAndBrush) {
  TForm f("Form1");
  f.SetClientSize(100, 80);
  f.Show();
  TShape square(f, "Shape0", skWhiteSquare), frame(f, "ShapeR", skInvertFrame);
  square.SetBounds(5, 5, 8, 8);
  frame.SetBounds(30, 20, 40, 30);
  square.Show();
  frame.Show();
  const auto at = [&](int x, int y) {
    return QColor(f.Client()->grab().toImage().pixel(x, y)).rgb() & 0xFFFFFF;
  };
  const QRgb ground = at(90, 5), inverted = ground ^ 0xFFFFFF;
  // A white square outlined black; the frame inverts what lies below its outline and nothing inside.
  EXPECT_EQ(at(5, 5), 0x000000u);
  EXPECT_EQ(at(8, 8), 0xFFFFFFu);
  EXPECT_EQ(at(30, 20), inverted);
  EXPECT_EQ(at(69, 49), inverted);
  EXPECT_EQ(at(50, 35), ground);
  // A solid brush of a colour with a clear pen in copy mode fills the whole frame with it.
  frame.SetBrush({RGB(250, 10, 20), bsSolid, nullptr});
  frame.SetPen({clWhite, 1, psClear, pmCopy});
  for (auto [x, y] : {std::pair{30, 20}, {69, 49}, {50, 35}}) EXPECT_EQ(at(x, y), 0xFA0A14u) << x << "," << y;
  // Back to the clear brush and the white XOR pen.
  frame.SetBrush({clWhite, bsClear, nullptr});
  frame.SetPen({clWhite, 1, psSolid, pmXor});
  EXPECT_EQ(at(30, 35), inverted);
  EXPECT_EQ(at(50, 35), ground);
}
}  // namespace

namespace {
// A form whose whole client area is its caption.
class CaptionForm : public TForm {
 public:
  CaptionForm() : TForm("Form1") {}
  int doubleClicks = 0, presses = 0;

 protected:
  Integer NCHitTest(const TMouseAt&) override { return HTCAPTION; }
  void NCDoubleClick() override { ++doubleClicks; }
  void MouseDown(TMouseButton, TShiftState, Integer, Integer) override { ++presses; }
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
}  // namespace

// A click on the caption moves nothing and a double click reaches the form; the window moves once the
// mouse has gone a drag's distance with the button down, from the press on.
TEST(Forms, CaptionMovesTheWindowOnlyOnceDragged) {
  CaptionForm f;
  f.SetBounds(100, 100, 200, 100);
  f.Show();
  QWidget* client = f.Client();
  const QPoint at(50, 50);
  const QPoint origin = f.Widget()->frameGeometry().topLeft();
  SendMouse(client, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(client, QEvent::MouseMove, at + QPoint(1, 0), Qt::LeftButton);
  EXPECT_FALSE(f.WindowDragging());
  SendMouse(client, QEvent::MouseButtonRelease, at, Qt::NoButton);
  SendMouse(client, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  SendMouse(client, QEvent::MouseButtonRelease, at, Qt::NoButton);
  EXPECT_FALSE(f.WindowDragging());
  EXPECT_EQ(f.Widget()->frameGeometry().topLeft(), origin);
  EXPECT_EQ(f.doubleClicks, 1);
  EXPECT_EQ(f.presses, 0);

  SendMouse(client, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(client, QEvent::MouseMove, at + QPoint(30, 20), Qt::LeftButton);
  EXPECT_TRUE(f.WindowDragging());
  EXPECT_EQ(f.Widget()->frameGeometry().topLeft(), origin + QPoint(30, 20));
  SendMouse(client, QEvent::MouseButtonRelease, at + QPoint(30, 20), Qt::NoButton);
  EXPECT_FALSE(f.WindowDragging());
  EXPECT_EQ(f.doubleClicks, 1);
}

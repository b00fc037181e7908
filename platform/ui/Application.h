#pragma once
// The application object: owns the QApplication, the title, the message loop and the process-wide
// events. Initialize chooses the platform as the program needs it: xcb when a display exists and
// QT_QPA_PLATFORM is unset, high-DPI scaling off (one image pixel is one device pixel), the Japanese
// interface font.

#include <exception>
#include <functional>
#include <string>

#include "platform/core/Object.h"

class QApplication;
class TForm;

class TApplication : public TObject {
 public:
  // Creates the QApplication (or adopts the one that exists, as tests make it).
  void Initialize(int& argc, char** argv);
  bool Initialized() const;

  const std::string& Title() const { return title_; }
  void SetTitle(std::string t);
  // The class of the program's windows (WM_CLASS); set before the first window shows.
  void SetWindowClass(const std::string& c);
  std::string HelpFile;
  std::string ExeName() const;

  TForm* MainForm = nullptr;
  // Runs the message loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // A stop request (SIGTERM, the session's end) always stops: open modal dialogs close as cancelled,
  // boxes asked for afterwards answer cancel at once, and the message loop ends or never starts.
  void RequestStop();
  bool StopRequested() const;
  // Handles every pending event once (and the queued main-thread calls).
  void ProcessMessages();
  // Waits for at least one event and handles what is pending.
  void HandleMessage();
  // Raises the main form above other windows and activates it.
  void BringToFront();
  // The error box of the class library for an exception that reached the loop.
  void HandleException(std::exception_ptr e);

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

 private:
  std::string title_;
  bool terminated_ = false;
  bool stopRequested_ = false;
  bool ownsApp_ = false;
};

TApplication* Application();

// Installs Qt's own Japanese texts (file and colour dialogs, standard buttons, the edit fields' menus) in
// the running application, once; Initialize does it for the application it creates.
void LoadQtTranslations();

// Drops the key presses, mouse presses, moves and wheel turns that are waiting, so that auto-repeated
// keys and wheel notches do not pile up behind slow work. Releases are kept (a lost one would leave a
// drag or a grab stuck), and so are close requests and every other event, which run as they come.
void DiscardPendingInput();
// Drops only the waiting auto-repeats of one key (virtual-key code): a held key stops when it is let go
// even where each press took longer than the repeat interval. Every other event stays, in its order.
void DiscardPendingRepeats(Word virtualKey);

/*
 * Runs a small state machine over X selection events, with one conversion request in flight at a
 * time. A new owner reaches OwnerChanged, which wipes what was known and asks for the targets; the
 * reply goes through Selection to TargetsAnswered, which queues the formats to fetch. Next sends
 * the queued requests one after another, and Finish stores each value. A value sent in pieces
 * takes a detour through Property, which joins them before Finish. Poll feeds the events in. The
 * requests share one window property for their answers, which is why they are not sent in
 * parallel.
 */
#include "platform/ui/ClipboardWatch.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <deque>

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {
// Text or file lists beyond this are not kept: nobody pastes them into a file name.
constexpr unsigned long kMaxBytes = 64ul << 20;
}  // namespace

struct TClipboardWatch::TState {
  Display* display = nullptr;
  Window window = 0;
  int fixesEvent = 0;
  Atom clipboard = 0, targets = 0, incr = 0, utf8 = 0, uriList = 0, property = 0;
  QPointer<QSocketNotifier> notifier;  // the application's child: gone with it

  // The owner found at start counts as well, so this reads 1 right after a successful
  // construction.
  std::uint64_t changes = 0;
  // Also true when the owner refused or sent something that is no atom list; targetNames is then
  // empty.
  bool targetsKnown = false;
  std::vector<std::string> targetNames;
  std::optional<std::string> text, uriListData;

  // The request in flight: its target and the time of the change it belongs to. Answers to requests of an
  // earlier owner are dropped.
  Atom pending = None;
  Time pendingTime = CurrentTime;
  bool incremental = false;
  std::string incoming;
  std::deque<Atom> wanted;  // what to ask for after the targets

  // Clears the property first, so that a leftover value cannot be taken for the answer.
  // pendingTime goes out with the request and comes back in the reply, where Selection compares
  // it.
  void Ask(Atom target) {
    pending = target;
    incremental = false;
    incoming.clear();
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, pendingTime);
    XFlush(display);
  }

  void OwnerChanged(Time time) {
    ++changes;
    targetsKnown = false;
    targetNames.clear();
    text.reset();
    uriListData.reset();
    wanted.clear();
    pending = None;
    pendingTime = time;
    // With no owner there is nobody to ask, and everything stays unknown until the next change.
    if (XGetSelectionOwner(display, clipboard) != None) Ask(targets);
  }

  void Next() {
    pending = None;
    if (wanted.empty()) return;
    const Atom t = wanted.front();
    wanted.pop_front();
    Ask(t);
  }

  // The property's whole value (deleted as read); false when it is missing or too big.
  bool Take(Atom* type, int* format, std::string& out) {
    unsigned char* data = nullptr;
    unsigned long count = 0, after = 0;
    // The length is counted in 32-bit units, hence the division by 4. The server deletes the
    // property only when the read reached its end, so an oversized value has to be deleted
    // separately below.
    if (XGetWindowProperty(display, window, property, 0, long(kMaxBytes / 4), True, AnyPropertyType, type,
                           format, &count, &after, &data) != Success)
      return false;
    const bool ok = *type != None && after == 0;
    // Xlib hands over format 32 items as longs, whatever the size of a long: three atoms fill 24
    // bytes where a long has 8, not 12.
    if (ok && data)
      out.assign(reinterpret_cast<const char*>(data), count * (*format == 32 ? sizeof(long) : *format / 8));
    if (data) XFree(data);
    if (!ok && *type != None) XDeleteProperty(display, window, property);
    return ok;
  }

  void Finish(const std::string& bytes, Atom type) {
    std::string value = bytes;
    // An owner may answer with STRING although another type was asked for, so the type of the
    // reply counts as well as the request.
    if (pending == XA_STRING || type == XA_STRING) {
      // Latin-1 to UTF-8.
      value.clear();
      for (unsigned char c : bytes) {
        if (c < 0x80) {
          value += char(c);
        } else {
          // For example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
          value += char(0xC0 | (c >> 6));
          value += char(0x80 | (c & 0x3F));
        }
      }
    }
    if (pending == uriList)
      uriListData = std::move(value);
    else
      text = std::move(value);
    // Comes last: Next overwrites pending, which the choice above still reads.
    Next();
  }

  void Selection(const XSelectionEvent& e) {
    if (e.selection != clipboard || pending == None || e.target != pending || e.time != pendingTime) return;
    if (e.property == None) {  // refused
      if (pending == targets) targetsKnown = true;
      Next();
      return;
    }
    Atom type = None;
    int format = 0;
    std::string bytes;
    if (!Take(&type, &format, bytes)) {
      if (pending == targets) targetsKnown = true;
      Next();
      return;
    }
    if (pending == targets) {
      TargetsAnswered(bytes, type, format);
      return;
    }
    // Take has deleted the INCR property by now, which tells the owner to start sending.
    if (type == incr) {
      // The value comes in pieces, each announced by a new value of the property.
      incremental = true;
      incoming.clear();
      return;
    }
    Finish(bytes, type);
  }

  void TargetsAnswered(const std::string& bytes, Atom type, int format) {
    targetsKnown = true;
    if (type != XA_ATOM || format != 32) {
      Next();
      return;
    }
    std::vector<Atom> atoms(bytes.size() / sizeof(long));
    for (size_t i = 0; i < atoms.size(); ++i)
      atoms[i] = reinterpret_cast<const unsigned long*>(bytes.data())[i];
    std::vector<char*> names(atoms.size(), nullptr);
    if (!atoms.empty() && XGetAtomNames(display, atoms.data(), int(atoms.size()), names.data())) {
      for (char* n : names) {
        targetNames.emplace_back(n ? n : "");
        if (n) XFree(n);
      }
    }
    auto offers = [&](Atom a) {
      for (Atom t : atoms)
        if (t == a) return true;
      return false;
    };
    // One text format is enough, UTF-8 before Latin-1. An owner offering UTF8_STRING, STRING and
    // text/uri-list gets two more requests: UTF8_STRING, then text/uri-list.
    if (offers(utf8))
      wanted.push_back(utf8);
    else if (offers(XA_STRING))
      wanted.push_back(XA_STRING);
    if (offers(uriList)) wanted.push_back(uriList);
    Next();
  }

  void Property(const XPropertyEvent& e) {
    // Deleting the property raises an event too, told apart by its state. The write that answers a
    // plain request is announced before its SelectionNotify, while incremental is still false, and
    // is left to Selection.
    if (!incremental || e.atom != property || e.state != PropertyNewValue) return;
    Atom type = None;
    int format = 0;
    std::string piece;
    // Reading deletes the piece, and that is the owner's signal to send the next one.
    if (!Take(&type, &format, piece)) return;
    // An empty piece marks the end of the transfer.
    if (piece.empty()) {
      incremental = false;
      Finish(incoming, type);
      return;
    }
    // The limit applies to the sum, as each piece may be small. A value beyond it is dropped whole
    // and the queue moves on.
    if (incoming.size() + piece.size() > kMaxBytes) {
      incremental = false;
      Next();
      return;
    }
    incoming += piece;
  }
};

TClipboardWatch::TClipboardWatch() : s_(std::make_unique<TState>()) {
  TState& s = *s_;
  s.display = XOpenDisplay(nullptr);
  if (!s.display) return;
  int error = 0;
  if (!XFixesQueryExtension(s.display, &s.fixesEvent, &error)) {
    XCloseDisplay(s.display);
    s.display = nullptr;
    return;
  }
  XSetWindowAttributes a{};
  // Without this mask the window would not hear of the pieces of an incremental transfer.
  a.event_mask = PropertyChangeMask;
  s.window = XCreateWindow(s.display, DefaultRootWindow(s.display), -10, -10, 1, 1, 0, CopyFromParent,
                           InputOnly, CopyFromParent, CWEventMask, &a);
  s.clipboard = XInternAtom(s.display, "CLIPBOARD", False);
  s.targets = XInternAtom(s.display, "TARGETS", False);
  s.incr = XInternAtom(s.display, "INCR", False);
  s.utf8 = XInternAtom(s.display, "UTF8_STRING", False);
  s.uriList = XInternAtom(s.display, "text/uri-list", False);
  s.property = XInternAtom(s.display, "ZELKOR_CLIPBOARD", False);
  XFixesSelectSelectionInput(s.display, s.window, s.clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // XFixes reports changes only, so an owner that was there before the watch has to be asked here.
  s.OwnerChanged(CurrentTime);
  XFlush(s.display);
  if (QCoreApplication::instance()) {
    s.notifier =
        new QSocketNotifier(ConnectionNumber(s.display), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(s.notifier.data(), &QSocketNotifier::activated, [this] { Poll(); });
  }
}

TClipboardWatch::~TClipboardWatch() {
  // The notifier goes before the connection, so that it does not watch a closed descriptor.
  delete s_->notifier.data();
  if (s_->display) XCloseDisplay(s_->display);
}

bool TClipboardWatch::Active() const { return s_->display != nullptr; }
std::uint64_t TClipboardWatch::Changes() const { return s_->changes; }
bool TClipboardWatch::TargetsKnown() const { return s_->targetsKnown; }
const std::vector<std::string>& TClipboardWatch::Targets() const { return s_->targetNames; }
const std::optional<std::string>& TClipboardWatch::Text() const { return s_->text; }
const std::optional<std::string>& TClipboardWatch::UriList() const { return s_->uriListData; }

void TClipboardWatch::Poll() {
  TState& s = *s_;
  if (!s.display) return;
  // Drains the queue completely: the notifier wakes on the socket, not on events Xlib has already
  // read into memory.
  while (XPending(s.display)) {
    XEvent e;
    XNextEvent(s.display, &e);
    if (e.type == s.fixesEvent + XFixesSelectionNotify) {
      const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
      if (n.selection == s.clipboard) s.OwnerChanged(n.timestamp);
    } else if (e.type == SelectionNotify) {
      s.Selection(e.xselection);
    } else if (e.type == PropertyNotify) {
      s.Property(e.xproperty);
    }
  }
}

TClipboardWatch* ClipboardWatch() {
  // Lives as long as the process: its connection closes with it.
  static TClipboardWatch* watch = nullptr;
  if (!watch) {
    // Nothing is created here, so a call made before the application object exists can be repeated
    // later with success.
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") return nullptr;
    watch = new TClipboardWatch;
  }
  // An inactive watch is kept, so a failed connection is not tried again on each call.
  return watch->Active() ? watch : nullptr;
}

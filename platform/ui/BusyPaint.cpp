/*
 * Takes a picture of a window and lets a second X client answer the window's Expose events from it
 * while the window's own thread is blocked. The constructor brings the form up to date, copies its
 * pixels and hands them to a painter, whose Start checks the server and launches the thread. From
 * then on that thread alone uses the connection, until the destructor has stopped and joined it;
 * only then is the normal repaint requested.
 */
#include "platform/ui/BusyPaint.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Forms.h"

Q_LOGGING_CATEGORY(lcBusyPaint, "zelkor.ui.busypaint")

class TBusyPaint::TPainter {
 public:
  TPainter(QImage shot, xcb_window_t window, QRgb background)
      : shot_(std::move(shot)), window_(window), background_(background) {}

  // False when the copy cannot be drawn on this server (another depth or byte order): then the window
  // waits for the work as before.
  bool Start() {
    // On failure the connection stays in c_, and the destructor closes it.
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    // A failed geometry request gives depth 0, which the test below turns down.
    const int depth = g ? g->depth : 0;
    free(g);
    bool fits = false;
    // The copy has 4 bytes per pixel and is sent unconverted, so the window's depth must be stored
    // in 32 bits on the server too.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth && f.data->bits_per_pixel == 32) fits = true;
    if (!fits || (depth != 24 && depth != 32) || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
      qCInfo(lcBusyPaint) << "window depth" << depth << "not drawn while busy";
      return false;
    }
    depth_ = depth;
    const uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
    // Event masks are kept per client, so this selection leaves the toolkit's own on the same
    // window alone.
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(c_, window_, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* e = xcb_request_check(c_, selected)) {
      free(e);
      return false;
    }
    gc_ = xcb_generate_id(c_);
    const uint32_t values[] = {0, 0};  // foreground set per fill; no GraphicsExpose events
    xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    // Pieces of the copy small enough for any server and for the server to take in one go.
    const uint64_t most = uint64_t(xcb_get_maximum_request_length(c_)) * 4;
    if (most < 4 * uint64_t(shot_.width()) + 64) return false;
    // A copy 1000 pixels wide has 4000 bytes a row; under the 256 KiB cap that gives 65 rows per
    // request. The lower bound of 1 serves rows wider than the cap, which the test above has shown
    // to fit in a request.
    rowsPerPut_ = int(std::clamp<uint64_t>(
        std::min<uint64_t>(most - 64, 256u << 10) / std::max<uint64_t>(4 * uint64_t(shot_.width()), 4), 1,
        1u << 16));
    xcb_flush(c_);
    // Started last, because Run reads the fields set above without a lock.
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // Joins first, so this thread may use the connection. The focus query matters only for its
  // reply, which the server sends after handling the earlier requests on this connection.
  ~TPainter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The server has drawn all of the copy before the window paints what the work left.
    if (c_ && !xcb_connection_has_error(c_))
      free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    if (c_) xcb_disconnect(c_);
  }

 private:
  void Run() {
    const int fd = xcb_get_file_descriptor(c_);
    while (!stop_ && !xcb_connection_has_error(c_)) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7F) == XCB_EXPOSE) {
          const auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
          if (x->window == window_) Draw(x->x, x->y, x->width, x->height);
        }
        free(e);
      }
      // Sends the fills Draw has queued. The 20 ms limit on the poll below bounds how long the
      // destructor waits for stop_ to be noticed.
      xcb_flush(c_);
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }

  // The copy where it covers the rectangle, the window's background colour beyond it.
  void Draw(int x, int y, int w, int h) {
    const int right = x + w, bottom = y + h;
    // Where the copy ends inside the rectangle. With an 800x600 copy and an exposed 200x200 at
    // (700, 500), sx is 800 and sy is 600: the copy fills 100x100, then the background fills
    // 100x200 at (800, 500) and 100x100 at (700, 600), without overlap.
    const int sx = std::min(right, shot_.width()), sy = std::min(bottom, shot_.height());
    if (x < sx && y < sy) {
      const int bytes = (sx - x) * 4;
      for (int top = y; top < sy; top += rowsPerPut_) {
        const int rows = std::min(rowsPerPut_, sy - top);
        // Packs just the exposed columns, row after row; at 4 bytes per pixel the rows need no
        // padding.
        std::string band(size_t(bytes) * size_t(rows), '\0');
        for (int r = 0; r < rows; ++r)
          std::memcpy(band.data() + size_t(r) * size_t(bytes), shot_.constScanLine(top + r) + x * 4,
                      size_t(bytes));
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(sx - x), uint16_t(rows),
                      int16_t(x), int16_t(top), 0, uint8_t(depth_), uint32_t(band.size()),
                      reinterpret_cast<const uint8_t*>(band.data()));
        xcb_flush(c_);
      }
    }
    const uint32_t colour = background_ & 0xFFFFFF;
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    std::vector<xcb_rectangle_t> rest;
    if (right > sx)
      rest.push_back({int16_t(std::max(x, sx)), int16_t(y), uint16_t(right - std::max(x, sx)), uint16_t(h)});
    if (bottom > sy && sx > x)
      rest.push_back(
          {int16_t(x), int16_t(std::max(y, sy)), uint16_t(sx - x), uint16_t(bottom - std::max(y, sy))});
    if (!rest.empty()) xcb_poly_fill_rectangle(c_, window_, gc_, uint32_t(rest.size()), rest.data());
  }

  QImage shot_;
  xcb_window_t window_;
  QRgb background_;
  int depth_ = 24;
  xcb_connection_t* c_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  int rowsPerPut_ = 1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TBusyPaint::TBusyPaint(TForm& form) : form_(form) {
  form.ShowNow();
  QWidget* w = form.Widget();
  // Only on the xcb platform is winId an X window that another client can draw into.
  if (!w || !w->isVisible() || !qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // What the window shows is in its backing store after the repaint: a copy of it costs no painting.
  QImage shot;
  // The store serves only if it is an image covering the whole widget; otherwise grab renders the
  // widget anew. The copy has pixels of its own, so later painting does not reach it.
  if (QBackingStore* store = w->backingStore())
    if (const auto* image = dynamic_cast<const QImage*>(store->paintDevice()))
      if (image->width() >= w->width() && image->height() >= w->height())
        shot = image->copy(0, 0, w->width(), w->height()).convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) return;
  auto painter = std::make_unique<TPainter>(std::move(shot), static_cast<xcb_window_t>(w->winId()),
                                            w->palette().color(w->backgroundRole()).rgb());
  // If Start fails, the painter is destroyed on return and Active stays false.
  if (painter->Start()) painter_ = std::move(painter);
}

TBusyPaint::~TBusyPaint() {
  // The painter goes first, so that it cannot draw the old picture over the new one.
  painter_.reset();
  if (QWidget* w = form_.Widget()) w->update();
}

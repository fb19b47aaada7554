// The Xlib shell of the Linux development build.
// Our headers come first: Xlib defines macros (Bool, Status) that would
// otherwise rewrite them.
#include "ui/window.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qz::ui {

namespace {

// Closes the X connection whenever the owning pointer is dropped, including on each early return
// in Window::Open.
struct displayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using displayPtr = std::unique_ptr<Display, displayCloser>;

// A pipe whose write end wakes the event loop from any thread.
struct wakePipe {
  // −1 marks an end that is not open, which the destructor skips.
  int fds[2] = {-1, -1};
  ~wakePipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

// Pixels per dp from the X resource Xft.dpi, as desktop settings publish it.
float displayScale(Display* d) {
  XrmInitialize();
  // The string is null when the server holds no resources, and scale then stays 1.
  const char* rms = XResourceManagerString(d);
  float scale = 1;
  if (rms) {
    XrmDatabase db = XrmGetStringDatabase(rms);
    char* type = nullptr;
    XrmValue v{};
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr) {
      const float dpi = std::strtof(v.addr, nullptr);
      // Values outside 48..960 leave scale at 1; for example Xft.dpi 144 gives 1.5.
      if (dpi >= 48 && dpi <= 960) scale = dpi / 96;
    }
    if (db) XrmDestroyDatabase(db);
  }
  return scale;
}

// One X window driven by NextEvent on its own thread, while Invalidate may be called from any
// thread and reaches the loop only through the pipe.
class x11Window final : public Window {
 public:
  x11Window(displayPtr d, ::Window w, float scale, Point size)
      : display_(std::move(d)), win_(w), scale_(scale), size_(size) {}

  // display_ is declared first, so it is closed last, after this body has freed the cursor and
  // window through it.
  ~x11Window() override {
    if (hand_) XFreeCursor(display_.get(), hand_);
    if (!destroyed_) XDestroyWindow(display_.get(), win_);
  }

  Expected<bool> init(const WindowOptions& opts) {
    if (pipe(wake_.fds) != 0) return NewError(std::string("open window: pipe: ") + std::strerror(errno));
    for (int fd : wake_.fds) {
      // Non-blocking ends let Invalidate return at once on a full pipe and let the drain loop stop
      // when the pipe is empty; FD_CLOEXEC keeps both ends out of child processes.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    Display* d = display_.get();
    XStoreName(d, win_, opts.title.c_str());
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, win_, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(opts.title.data()), static_cast<int>(opts.title.size()));
    // Equal minimum and maximum sizes: window managers offer no resizing.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = size_.x;
    hints->min_height = hints->max_height = size_.y;
    XSetWMNormalHints(d, win_, hints);
    XFree(hints);
    // With WM_DELETE_WINDOW registered, a close request arrives as a ClientMessage, which handle
    // turns into Close.
    deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, win_, &deleteAtom_, 1);
    // StructureNotifyMask delivers the DestroyNotify that sets destroyed_, ending the loop after
    // Close.
    XSelectInput(d, win_,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                     StructureNotifyMask);
    hand_ = XCreateFontCursor(d, XC_hand2);
    XMapWindow(d, win_);
    XFlush(d);
    return true;
  }

  // Queued X events are handled before a frame is offered, and needFrame_ starts true, so the
  // first call returns a frame once the queue is empty.
  Event NextEvent() override {
    for (;;) {
      if (destroyed_) return DestroyEvent{};
      Display* d = display_.get();
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        handle(ev);
        if (destroyed_) return DestroyEvent{};
      }
      if (needFrame_) {
        needFrame_ = false;
        return FrameEvent{size_, {scale_, scale_}};
      }
      // Blocks until X data or a wake byte arrives; an EINTR falls through and the loop rechecks
      // everything.
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_.fds[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR)
        return DestroyEvent{NewError(std::string("window: poll: ") + std::strerror(errno))};
      if (fds[0].revents & (POLLERR | POLLHUP)) return DestroyEvent{NewError("window: lost the X server connection")};
      if (fds[1].revents & POLLIN) {
        char buf[64];
        // Drains every byte, so several Invalidate calls collapse into one frame.
        while (read(wake_.fds[0], buf, sizeof buf) > 0) {
        }
        needFrame_ = true;
      }
    }
  }

  void Invalidate() override {
    const char b = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = write(wake_.fds[1], &b, 1);
  }

  void Close() override {
    if (destroyed_ || closing_) return;
    closing_ = true;
    XDestroyWindow(display_.get(), win_);
    XFlush(display_.get());
  }

 protected:
  Point pixelSize() const override { return size_; }

  void present(const Frame& f) override {
    Display* d = display_.get();
    // After Close the window may already be gone, so no X requests go to it.
    if (closing_ || destroyed_) return;
    // The usual 24-bit TrueColor visual takes 32-bit pixels as B, G, R, X.
    bgrx_.resize(static_cast<size_t>(f.width) * f.height * 4);
    // Channels 0 and 2 of each source pixel are swapped and the fourth byte is zeroed.
    for (size_t i = 0; i < bgrx_.size(); i += 4) {
      bgrx_[i] = static_cast<char>(f.pixels[i + 2]);
      bgrx_[i + 1] = static_cast<char>(f.pixels[i + 1]);
      bgrx_[i + 2] = static_cast<char>(f.pixels[i]);
      bgrx_[i + 3] = 0;
    }
    const int screen = DefaultScreen(d);
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                               bgrx_.data(), static_cast<unsigned>(f.width), static_cast<unsigned>(f.height), 32, 0);
    if (!img) return;
    XPutImage(d, win_, DefaultGC(d, screen), img, 0, 0, 0, 0, static_cast<unsigned>(f.width),
              static_cast<unsigned>(f.height));
    img->data = nullptr;  // the buffer is ours
    XDestroyImage(img);
    XFlush(d);
  }

  void showCursor(Cursor c) override {
    if (closing_ || destroyed_) return;
    // None makes the window use its parent's cursor.
    XDefineCursor(display_.get(), win_, c == Cursor::Hand ? hand_ : None);
    XFlush(display_.get());
  }

 private:
  void handle(const XEvent& ev) {
    switch (ev.type) {
      case Expose:
        // Only the last Expose of a series requests a frame, so one series yields one redraw.
        if (ev.xexpose.count == 0) needFrame_ = true;
        break;
      case ClientMessage:
        if (static_cast<Atom>(ev.xclient.data.l[0]) == deleteAtom_) Close();
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == win_) destroyed_ = true;
        break;
      case ButtonPress:
        // Only the primary button is reported; other buttons are ignored.
        if (ev.xbutton.button == Button1) pointer(PointerKind::Press, {ev.xbutton.x, ev.xbutton.y});
        break;
      case ButtonRelease:
        if (ev.xbutton.button == Button1) pointer(PointerKind::Release, {ev.xbutton.x, ev.xbutton.y});
        break;
      case MotionNotify:
        pointer(PointerKind::Move, {ev.xmotion.x, ev.xmotion.y});
        break;
      case LeaveNotify:
        pointer(PointerKind::Leave, {});
        break;
      default:
        break;
    }
  }

  displayPtr display_;
  ::Window win_;
  float scale_;
  Point size_;
  wakePipe wake_;
  Atom deleteAtom_ = 0;
  ::Cursor hand_ = 0;
  std::vector<char> bgrx_;
  bool needFrame_ = true;
  bool closing_ = false;
  bool destroyed_ = false;
};

}  // namespace

Expected<std::unique_ptr<Window>> Window::Open(const WindowOptions& opts) {
  displayPtr d(XOpenDisplay(nullptr));
  if (!d) return NewError("open window: cannot connect to the X server");
  const float scale = displayScale(d.get());
  // The window is sized in pixels; for example 400 dp at scale 1.5 gives 600.
  const Point size{static_cast<int>(std::lround(opts.widthDp * scale)),
                   static_cast<int>(std::lround(opts.heightDp * scale))};
  const int screen = DefaultScreen(d.get());
  const ::Window w = XCreateSimpleWindow(d.get(), RootWindow(d.get(), screen), 0, 0, static_cast<unsigned>(size.x),
                                         static_cast<unsigned>(size.y), 0, 0, WhitePixel(d.get(), screen));
  auto win = std::make_unique<x11Window>(std::move(d), w, scale, size);
  auto ok = win->init(opts);
  // On failure the destructor of win destroys the X window and closes the display.
  if (!ok) return ok.error();
  return std::unique_ptr<Window>(std::move(win));
}

}  // namespace qz::ui

// The Win32 shell of the product: a GDI window whose client area receives
// each frame through SetDIBitsToDevice.
#include <windows.h>
#include <windowsx.h>

#include <atomic>
#include <cmath>

#include "ui/window.h"

namespace qz::ui {

namespace {

// Posted by Invalidate; handle turns it into a pending frame.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"qz.ui.window";
// Caption and close box, no sizing border and no maximise box: the size is fixed.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call measures the converted length, the second converts into a buffer of that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

Error lastError(const char* what) {
  return NewError(std::string("open window: ") + what + " failed with code " + std::to_string(GetLastError()));
}

// Releases the device context on every return path of the scope that holds it.
struct dcRelease {
  HWND hwnd;
  HDC dc;
  ~dcRelease() {
    if (dc) ReleaseDC(hwnd, dc);
  }
};

// The system's DPI for the window: per monitor where Windows knows that
// (10 and later), else the screen's.
UINT windowDpi(HWND hwnd) {
  using getDpiForWindow = UINT(WINAPI*)(HWND);
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    // Looked up at run time so the program still starts where user32 has no GetDpiForWindow; a
    // zero result also falls back to the screen DPI.
    auto fn = reinterpret_cast<getDpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
    if (fn) {
      const UINT dpi = fn(hwnd);
      if (dpi) return dpi;
    }
  }
  dcRelease dc{hwnd, GetDC(hwnd)};
  const int dpi = dc.dc ? GetDeviceCaps(dc.dc, LOGPIXELSX) : 96;
  // 96 is used when no device context or a non-positive value is obtained.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

class win32Window final : public Window {
 public:
  ~win32Window() override {
    // Skipped once WM_DESTROY has been seen, so the window is not destroyed twice.
    if (HWND h = hwnd_.load(); h && !destroyed_) DestroyWindow(h);
  }

  Expected<bool> open(const WindowOptions& opts) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &win32Window::wndProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(inst, L"APP");
    wc.lpszClassName = kClassName;
    // A second window in the same process reuses the already registered class.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return lastError("RegisterClassEx");
    hand_ = LoadCursorW(nullptr, IDC_HAND);
    arrow_ = LoadCursorW(nullptr, IDC_ARROW);
    const std::wstring title = widen(opts.title);
    // Created at the dp size first because the DPI needs a window handle; this is passed as the
    // create parameter so wndProc can find the object.
    HWND h = CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, opts.widthDp,
                             opts.heightDp, nullptr, nullptr, inst, this);
    if (!h) return lastError("CreateWindowEx");
    hwnd_.store(h);
    const float scale = windowDpi(h) / 96.0f;
    metric_ = {scale, scale};
    // Example: 144 dpi gives scale 1.5, so 560 x 440 dp becomes 840 x 660 px.
    size_ = {static_cast<int>(std::lround(opts.widthDp * scale)), static_cast<int>(std::lround(opts.heightDp * scale))};
    RECT r{0, 0, size_.x, size_.y};
    // Grows the client rectangle to the outer size with caption, so the client area is exactly
    // size_.
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    return true;
  }

  Event NextEvent() override {
    for (;;) {
      // A destroyed window wins, then a pending frame is returned before blocking, so a frame
      // asked for while dispatching doesn't wait for another message.
      if (destroyed_) return DestroyEvent{};
      if (needFrame_) {
        needFrame_ = false;
        return FrameEvent{size_, metric_};
      }
      MSG msg;
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      // GetMessage returns -1 on failure, 0 for WM_QUIT.
      if (got == -1) return DestroyEvent{NewError("window: GetMessage failed with code " + std::to_string(GetLastError()))};
      if (got == 0) return DestroyEvent{};  // WM_QUIT
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void Invalidate() override {
    // Posting is safe from any thread; the loop turns it into a frame.
    if (HWND h = hwnd_.load()) PostMessageW(h, kWakeMessage, 0, 0);
  }

  void Close() override {
    if (HWND h = hwnd_.load(); h && !destroyed_) DestroyWindow(h);
  }

 protected:
  // The window is never resized, so the size computed in open stands.
  Point pixelSize() const override { return size_; }

  void present(const Frame& f) override {
    HWND h = hwnd_.load();
    if (!h || destroyed_) return;
    bgra_.resize(f.pixels.size());
    // Swaps RGBA to the BGRA order GDI expects and forces the alpha byte opaque.
    for (size_t i = 0; i < bgra_.size(); i += 4) {
      bgra_[i] = f.pixels[i + 2];
      bgra_[i + 1] = f.pixels[i + 1];
      bgra_[i + 2] = f.pixels[i];
      bgra_[i + 3] = 255;
    }
    dcRelease dc{h, GetDC(h)};
    if (!dc.dc) return;
    blit(dc.dc, f.width, f.height);
  }

  void showCursor(Cursor c) override {
    // Kept so WM_SETCURSOR can put the same cursor back each time the pointer moves.
    cursor_ = c;
    SetCursor(c == Cursor::Hand ? hand_ : arrow_);
  }

 private:
  void blit(HDC dc, int w, int h) {
    // Nothing has been presented yet, so there is nothing to show.
    if (bgra_.empty()) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, matching the frame's row order.
    bi.bmiHeader.biHeight = -h;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                      bgra_.data(), &bi, DIB_RGB_COLORS);
  }

  LRESULT handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        // Show the last frame at once; a fresh one follows.
        if (dc) blit(dc, size_.x, size_.y);
        EndPaint(h, &ps);
        // A repaint also asks the loop for a fresh frame.
        needFrame_ = true;
        return 0;
      }
      case kWakeMessage:
        needFrame_ = true;
        return 0;
      case WM_ERASEBKGND:
        // Returning 1 skips erasing, so the background isn't painted before the blit covers it.
        return 1;
      case WM_SETCURSOR:
        // Only over the client area; elsewhere the default handling keeps the system's own
        // cursors.
        if (LOWORD(lp) == HTCLIENT) {
          SetCursor(cursor_ == Cursor::Hand ? hand_ : arrow_);
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE: {
        if (!tracking_) {
          // TrackMouseEvent is what makes Windows send WM_MOUSELEAVE; it is armed again after each
          // leave.
          TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
          tracking_ = TrackMouseEvent(&t);
        }
        pointer(PointerKind::Move, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
      }
      case WM_MOUSELEAVE:
        tracking_ = false;
        pointer(PointerKind::Leave, {});
        return 0;
      case WM_LBUTTONDOWN:
        // Capturing the mouse means the release still arrives when the button comes up outside the
        // window.
        SetCapture(h);
        pointer(PointerKind::Press, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
      case WM_LBUTTONUP:
        ReleaseCapture();
        pointer(PointerKind::Release, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
      case WM_CLOSE:
        // Destroying the window sends WM_DESTROY, which sets destroyed_ so NextEvent returns a
        // DestroyEvent.
        DestroyWindow(h);
        return 0;
      case WM_DESTROY:
        destroyed_ = true;
        return 0;
      default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }

  static LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      // The object pointer is stored on WM_NCCREATE; messages that arrive before it get default
      // handling because self is still null.
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<win32Window*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    return self->handle(h, msg, wp, lp);
  }

  std::atomic<HWND> hwnd_{nullptr};
  Point size_;
  Metric metric_;
  HCURSOR hand_ = nullptr;
  HCURSOR arrow_ = nullptr;
  Cursor cursor_ = Cursor::Default;
  std::vector<uint8_t> bgra_;
  // True at start so the first NextEvent returns a frame.
  bool needFrame_ = true;
  bool destroyed_ = false;
  // Whether a leave notification is armed.
  bool tracking_ = false;
};

}  // namespace

Expected<std::unique_ptr<Window>> Window::Open(const WindowOptions& opts) {
  auto win = std::unique_ptr<win32Window>(new win32Window());
  auto ok = win->open(opts);
  // On failure the error is returned and the unique_ptr deletes the half-opened window.
  if (!ok) return ok.error();
  return std::unique_ptr<Window>(std::move(win));
}

}  // namespace qz::ui

#include "TSpeedButton.h"

namespace {

// The window's extra bytes: the font it draws with, whether it is shown pressed, and the
// picture it shows.
constexpr int kFontSlot = 0;
constexpr int kPressedSlot = sizeof(LONG_PTR);
constexpr int kPictureSlot = 2 * sizeof(LONG_PTR);
constexpr int kSlots = 3;

// The picture's side on a button of `height` pixels: a small icon of 16 pixels on the design's
// button of 22, in proportion on a screen of another scale.
int PictureSide(int height) {
  return MulDiv(height, 16, 22);
}

bool Pressed(HWND button) {
  return GetWindowLongPtrW(button, kPressedSlot) != 0;
}

void SetPressed(HWND button, bool pressed) {
  if (Pressed(button) == pressed) return;
  SetWindowLongPtrW(button, kPressedSlot, pressed);
  InvalidateRect(button, nullptr, TRUE);
}

void Click(HWND button) {
  SendMessageW(GetParent(button), WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(button)), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

bool PointerInside(HWND button, LPARAM position) {
  RECT client;
  GetClientRect(button, &client);
  const POINT at = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  return PtInRect(&client, at);
}

void Paint(HWND button) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(button, &paint);
  RECT face;
  GetClientRect(button, &face);
  const bool enabled = IsWindowEnabled(button);
  DrawFrameControl(
      dc, &face, DFC_BUTTON,
      DFCS_BUTTONPUSH | (Pressed(button) ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  if (const auto picture = reinterpret_cast<HICON>(GetWindowLongPtrW(button, kPictureSlot))) {
    const int side = PictureSide(face.bottom - face.top);
    const int shift = Pressed(button) ? 1 : 0;
    DrawIconEx(dc, (face.right - face.left - side) / 2 + shift,
               (face.bottom - face.top - side) / 2 + shift, picture, side, side, 0, nullptr,
               DI_NORMAL);
  }
  wchar_t caption[256];
  const int length = GetWindowTextW(button, caption, 256);
  if (length > 0) {
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(button, kFontSlot)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (Pressed(button)) OffsetRect(&face, 1, 1);
    DrawTextW(dc, caption, length, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
  }
  EndPaint(button, &paint);
}

LRESULT CALLBACK SpeedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(button);
      return 0;
    case WM_SETFONT:
      SetWindowLongPtrW(button, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam)) InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(button, kFontSlot);
    case BM_SETIMAGE: {
      // An icon only, which the button draws in its middle; the caller keeps it alive.
      if (wParam != IMAGE_ICON) return 0;
      const LONG_PTR before = SetWindowLongPtrW(button, kPictureSlot, lParam);
      InvalidateRect(button, nullptr, TRUE);
      return before;
    }
    case BM_GETIMAGE:
      return wParam == IMAGE_ICON ? GetWindowLongPtrW(button, kPictureSlot) : 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(button, message, wParam, lParam);
      InvalidateRect(button, nullptr, TRUE);
      return result;
    }
    case WM_ENABLE:
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    // The button never calls SetFocus: that is what keeps the focus where it was.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(button);
      SetPressed(button, true);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == button) SetPressed(button, PointerInside(button, lParam));
      return 0;
    case WM_LBUTTONUP: {
      // A press released over the button clicks it; one moved off first, or whose capture
      // was taken away, does not.
      const bool clicked = Pressed(button) && PointerInside(button, lParam);
      SetPressed(button, false);
      if (GetCapture() == button) ReleaseCapture();
      if (clicked) Click(button);
      return 0;
    }
    case WM_CAPTURECHANGED:
      SetPressed(button, false);
      return 0;
    case BM_CLICK:
      Click(button);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProcW(button, message, wParam, lParam);
  }
}

}  // namespace

void RegisterSpeedButtonClass(HINSTANCE instance) {
  WNDCLASSEXW type = {};
  type.cbSize = sizeof type;
  type.style = CS_DBLCLKS;
  type.lpfnWndProc = SpeedButtonProc;
  type.cbWndExtra = kSlots * sizeof(LONG_PTR);
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  type.lpszClassName = kSpeedButtonClass;
  RegisterClassExW(&type);
}

// The window layer over SDL (run with SDL's dummy video driver): classes,
// windows and the messages they are sent, the message queue, display input
// turned into messages, the key state, presenting, icons and message boxes.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <d3d9.h>
#include <windows.h>

#include "standin/device_testing.h"
#include "standin/resources.h"
#include "standin/testing.h"
#include "standin/window_testing.h"
#include "input_events.h"

namespace {

struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Sent> gSent;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  gSent.push_back({message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// Suites whose windows record the messages sent to them, from none.
class RecordedMessages : public testing::Test {
 protected:
  void SetUp() override { gSent.clear(); }
};
using WindowClass = RecordedMessages;
using Window = RecordedMessages;
using MessageQueue = RecordedMessages;
using DefaultProcedure = RecordedMessages;
using InputTranslation = RecordedMessages;

std::vector<UINT> SentMessages() {
  std::vector<UINT> messages;
  for (const Sent& sent : gSent) messages.push_back(sent.message);
  return messages;
}

WNDCLASSEXA ClassRecord(const char* name) {
  WNDCLASSEXA record{};
  record.cbSize = sizeof(WNDCLASSEXA);
  record.style = CS_HREDRAW | CS_VREDRAW;
  record.lpfnWndProc = RecordingProc;
  record.hInstance = GetModuleHandleA(nullptr);
  record.hIcon = LoadIconA(record.hInstance, MAKEINTRESOURCEA(101));
  record.lpszClassName = name;
  return record;
}

HWND MakeWindow(const char* name = "Test window") {
  WNDCLASSEXA record = ClassRecord(name);
  if (!RegisterClassExA(&record)) return nullptr;
  return CreateWindowExA(0, name, name, WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, record.hInstance, nullptr);
}

// ---------------------------------------------------------------------------
// Classes and windows

TEST_F(WindowClass, RecordsThatCannotBeRegistered) {
  static_assert(sizeof(WNDCLASSEXA) == 80, "the class record's size on this 64-bit platform");
  struct Case {
    const char* what;
    UINT cbSize;
    const char* name;
    bool injectFault;
  };
  const Case cases[] = {
      {"the 32-bit record size", 48, "Size48", false},
      {"a zero size", 0, "Size0", false},
      {"an empty class name", sizeof(WNDCLASSEXA), "", false},
      {"an injected failure", sizeof(WNDCLASSEXA), "Faulted", true},
  };
  for (const Case& c : cases) {
    if (c.injectFault) standin::FailCalls(standin::Op::RegisterClass);
    WNDCLASSEXA record = ClassRecord(c.name);
    record.cbSize = c.cbSize;
    EXPECT_EQ(RegisterClassExA(&record), 0) << c.what;
    // an unregistered class makes no window
    EXPECT_EQ(CreateWindowExA(0, c.name, c.name, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr),
              nullptr)
        << c.what;
  }
  EXPECT_TRUE(gSent.empty());
  WNDCLASSEXA record = ClassRecord("Twice");
  EXPECT_NE(RegisterClassExA(&record), 0);
  EXPECT_EQ(RegisterClassExA(&record), 0) << "a name already registered";
}

TEST_F(Window, CreationSendsCreateMessagesAndLeavesItHidden) {
  HWND window = MakeWindow("Created");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));

  // CW_USEDEFAULT: the default 800 x 600 client area fits the dummy display
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);

  char title[64];
  EXPECT_EQ(GetWindowTextA(window, title, sizeof title), 7);
  EXPECT_STREQ(title, "Created");
  char shortTitle[4];
  EXPECT_EQ(GetWindowTextA(window, shortTitle, sizeof shortTitle), 3);
  EXPECT_STREQ(shortTitle, "Cre");

  // the class's icon becomes the window's
  EXPECT_EQ(standin::WindowClassIcon(window), LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)));
}

LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  gSent.push_back({message, wParam, lParam});
  if (message == WM_CREATE) return -1;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Window, FailedCreationsMakeNoWindow) {
  // an injected failure: nothing is sent
  standin::FailCalls(standin::Op::CreateWindow);
  EXPECT_EQ(MakeWindow("Faulted"), nullptr);
  EXPECT_TRUE(gSent.empty());
  EXPECT_EQ(standin::CallCount(standin::Op::CreateWindow), 1u);

  // a procedure refusing WM_CREATE: the window is destroyed again
  WNDCLASSEXA record = ClassRecord("Refused");
  record.lpfnWndProc = RefusingProc;
  ASSERT_NE(RegisterClassExA(&record), 0);
  EXPECT_EQ(CreateWindowExA(0, "Refused", "Refused", 0, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr,
                            nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(Window, NoDisplayMeansNoWindow) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_EQ(MakeWindow("Headless"), nullptr);
  EXPECT_TRUE(gSent.empty());
}

TEST_F(Window, ShowUpdateAndDestroySendTheirMessages) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  gSent.clear();

  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT)) << "it was hidden before";
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_TRUE(UpdateWindow(window)) << "nothing left to paint: no second WM_PAINT";
  EXPECT_TRUE(ShowWindow(window, SW_SHOWDEFAULT));
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_PAINT}));

  gSent.clear();
  PostMessageA(window, WM_USER, 0, 0);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a gone window's messages are dropped";
}

// ---------------------------------------------------------------------------
// The queue and the default procedure

TEST_F(MessageQueue, PeekGetAndQuit) {
  HWND window = standin::CreateMemoryWindow(64, 64, RecordingProc);
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));

  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 2));
  ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 3, 4));
  PostQuitMessage(7);
  // PM_NOREMOVE leaves the message where it is
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));

  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.lParam, 2);
  DispatchMessageA(&msg);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  DispatchMessageA(&msg);
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_USER, WM_USER + 1}));

  // the quit message comes once the rest is taken, with its code
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // nothing can arrive without a display: an error, not a wait for ever
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);

  EXPECT_EQ(SendMessageA(window, WM_USER + 2, 0, 0), 0);
  EXPECT_EQ(gSent.back().message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(&msg), WM_USER, 0, 0)) << "no such window";
}

TEST_F(DefaultProcedure, CloseAndAltF4DestroyTheWindow) {
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<UINT> sent;  // after the message itself
  };
  const LPARAM altHeld = LPARAM{1} << 29;
  const Case cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0, 0, {WM_DESTROY, WM_NCDESTROY}},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 1 | altHeld, {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
      {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, 0, {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
      {"F4 without Alt", WM_SYSKEYDOWN, VK_F4, 1, {}},
      {"Alt+W", WM_SYSKEYDOWN, 'W', 1 | altHeld, {}},
      {"WM_KEYDOWN Escape", WM_KEYDOWN, VK_ESCAPE, 1, {}},
      {"middle button", WM_MBUTTONDOWN, MK_MBUTTON, 0, {}},
  };
  for (const Case& c : cases) {
    HWND window = standin::CreateMemoryWindow(64, 64, RecordingProc);
    gSent.clear();
    EXPECT_EQ(SendMessageA(window, c.message, c.wParam, c.lParam), 0) << c.what;
    std::vector<UINT> expected{c.message};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(SentMessages(), expected) << c.what;
    EXPECT_EQ(IsWindow(window) != FALSE, c.sent.empty()) << c.what;
    if (c.message == WM_SYSKEYDOWN && !c.sent.empty()) {
      EXPECT_EQ(gSent[1].wParam, WPARAM{SC_CLOSE});
    }
    DestroyWindow(window);
  }
}

// ---------------------------------------------------------------------------
// Display input to messages

using standin::InputEvent;

struct Translation {
  const char* what;
  InputEvent input;
  UINT message;  // 0: the window is given nothing
  WPARAM wParam;
  LPARAM lParam;
};

constexpr LPARAM kBit29 = LPARAM{1} << 29, kBit30 = LPARAM{1} << 30, kBit31 = LPARAM{1} << 31;


TEST_F(InputTranslation, EventsBecomeTheMessagesWindowsSends) {
  InputEvent wheel = Mouse(InputEvent::Wheel, 10, 20);
  wheel.wheel = -1;
  const Translation table[] = {
      {"letter as upper case", Key(InputEvent::KeyDown, "W"), WM_KEYDOWN, 'W', 1},
      {"held key repeats", Key(InputEvent::KeyDown, "W", true), WM_KEYDOWN, 'W', 1 | kBit30},
      {"release", Key(InputEvent::KeyUp, "Escape"), WM_KEYUP, VK_ESCAPE, 1 | kBit30 | kBit31},
      {"escape", Key(InputEvent::KeyDown, "Escape"), WM_KEYDOWN, VK_ESCAPE, 1},
      {"digit", Key(InputEvent::KeyDown, "7"), WM_KEYDOWN, '7', 1},
      {"arrow", Key(InputEvent::KeyDown, "Left"), WM_KEYDOWN, VK_LEFT, 1},
      {"function key", Key(InputEvent::KeyDown, "F12"), WM_KEYDOWN, VK_F12, 1},
      {"keypad", Key(InputEvent::KeyDown, "Keypad 5"), WM_KEYDOWN, 0x65, 1},
      {"punctuation", Key(InputEvent::KeyDown, ";"), WM_KEYDOWN, 0xBA, 1},
      {"either shift", Key(InputEvent::KeyDown, "Right Shift"), WM_KEYDOWN, VK_SHIFT, 1},
      {"Alt+F4", Key(InputEvent::KeyDown, "F4", false, true), WM_SYSKEYDOWN, VK_F4, 1 | kBit29},
      {"Alt+W release", Key(InputEvent::KeyUp, "W", false, true), WM_SYSKEYUP, 'W',
       1 | kBit29 | kBit30 | kBit31},
      {"Alt itself", Key(InputEvent::KeyDown, "Left Alt"), WM_SYSKEYDOWN, VK_MENU, 1},
      {"F10 is a system key", Key(InputEvent::KeyDown, "F10"), WM_SYSKEYDOWN, VK_F1 + 9, 1},
      {"a key with no code", Key(InputEvent::KeyDown, "AC Home"), 0, 0, 0},
      {"move", Mouse(InputEvent::MouseMove, 640, 480), WM_MOUSEMOVE, 0, MAKELPARAM(640, 480)},
      {"drag", Mouse(InputEvent::MouseMove, 3, 4, 0, MK_LBUTTON | MK_RBUTTON), WM_MOUSEMOVE,
       MK_LBUTTON | MK_RBUTTON, MAKELPARAM(3, 4)},
      {"last pixel", Mouse(InputEvent::MouseMove, 799, 599), WM_MOUSEMOVE, 0, MAKELPARAM(799, 599)},
      {"move left of the window", Mouse(InputEvent::MouseMove, -1, 10, 0, MK_LBUTTON), 0, 0, 0},
      {"move right of it", Mouse(InputEvent::MouseMove, 800, 10, 0, MK_LBUTTON), 0, 0, 0},
      {"move below it", Mouse(InputEvent::MouseMove, 10, 600, 0, MK_LBUTTON), 0, 0, 0},
      {"left press", Mouse(InputEvent::ButtonDown, 5, 6, 1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)},
      {"left release", Mouse(InputEvent::ButtonUp, 5, 6, 1), WM_LBUTTONUP, 0, MAKELPARAM(5, 6)},
      {"right press", Mouse(InputEvent::ButtonDown, 7, 8, 3), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 8)},
      {"right release outside", Mouse(InputEvent::ButtonUp, 900, 8, 3), 0, 0, 0},
      {"middle press", Mouse(InputEvent::ButtonDown, 1, 2, 2), WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2)},
      {"middle release", Mouse(InputEvent::ButtonUp, 1, 2, 2), WM_MBUTTONUP, 0, MAKELPARAM(1, 2)},
      {"wheel towards the user", wheel, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(10, 20)},
      {"close box", Mouse(InputEvent::CloseRequest, 0, 0), WM_CLOSE, 0, 0},
  };
  // a memory window sits at the screen's origin, so screen and client
  // coordinates agree for the wheel
  HWND window = standin::CreateMemoryWindow(800, 600);
  for (const Translation& row : table) {
    const std::vector<MSG> messages = standin::TranslateInput(window, row.input);
    if (row.message == 0) {
      EXPECT_TRUE(messages.empty()) << row.what;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << row.what;
    EXPECT_EQ(messages[0].hwnd, window) << row.what;
    EXPECT_EQ(messages[0].message, row.message) << row.what;
    EXPECT_EQ(messages[0].wParam, row.wParam) << row.what;
    EXPECT_EQ(messages[0].lParam, row.lParam) << row.what;
  }
}

TEST_F(InputTranslation, DisplayEventsReachTheQueueAndTheKeyState) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  gSent.clear();
  ASSERT_TRUE(standin::InjectInput(window, Key(InputEvent::KeyDown, "W")));
  ASSERT_TRUE(standin::InjectInput(window, Key(InputEvent::KeyUp, "W")));
  ASSERT_TRUE(standin::InjectInput(window, Key(InputEvent::KeyDown, "W")));

  // the key state follows the messages taken, not the events waiting
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(GetKeyState('W'), 0);
  const SHORT expected[] = {static_cast<SHORT>(0xFF81), 0x0001, static_cast<SHORT>(0xFF80)};
  for (SHORT state : expected) {
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    DispatchMessageA(&msg);
    EXPECT_EQ(GetKeyState('W'), state) << "after message " << std::hex << msg.message;
  }
  EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN}));

  // the close box, through the default procedure
  ASSERT_TRUE(standin::InjectInput(window, Mouse(InputEvent::CloseRequest, 0, 0)));
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  DispatchMessageA(&msg);
  EXPECT_FALSE(IsWindow(window));
}

TEST(KeyState, SeamSetsDownAndToggle) {
  EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
  standin::SetKeyDown(VK_ESCAPE, true);
  EXPECT_EQ(GetKeyState(VK_ESCAPE), static_cast<SHORT>(0xFF81));
  EXPECT_TRUE(GetKeyState(VK_ESCAPE) & 0x80);
  standin::SetKeyDown(VK_ESCAPE, true);  // still held: no new toggle
  EXPECT_EQ(GetKeyState(VK_ESCAPE), static_cast<SHORT>(0xFF81));
  standin::SetKeyDown(VK_ESCAPE, false);
  EXPECT_EQ(GetKeyState(VK_ESCAPE), 1);
}

// ---------------------------------------------------------------------------
// Presenting through a device into a window on the display

TEST(Present, FramesReachTheWindowSurfaceAndTheHook) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  std::vector<unsigned> hookCalls;
  standin::SetFrameHook([&](HWND presented, unsigned count) {
    EXPECT_EQ(presented, window);
    hookCalls.push_back(count);
  });

  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_GT(mode.RefreshRate, 0u);
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = mode.Format;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  EXPECT_EQ(standin::LastPresentedFrame(window).pixels.size(), 0u) << "nothing presented yet";
  for (D3DCOLOR colour : {0xff123456u, 0xff888800u}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  const standin::Frame frame = standin::LastPresentedFrame(window);
  ASSERT_EQ(frame.width, 800);
  ASSERT_EQ(frame.height, 600);
  EXPECT_EQ(frame.At(0, 0) & 0xffffff, 0x888800u);
  EXPECT_EQ(frame.At(799, 599) & 0xffffff, 0x888800u);
  EXPECT_EQ(standin::PresentCount(window), 2u);
  EXPECT_EQ(hookCalls, (std::vector<unsigned>{1, 2}));
  standin::SetFrameHook({});
  device->Release();
  direct3d->Release();
}

// A device draws in the display window's own pixels; what it drew outlives
// the window, and a second device on the same window draws in its own buffer.
TEST(Present, DrawingInTheWindowsPixelsSurvivesTheWindow) {
  HWND window = MakeWindow("In place");
  ASSERT_NE(window, nullptr);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  auto makeDevice = [&](D3DSWAPEFFECT swap) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = swap;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
              D3D_OK);
    return device;
  };
  IDirect3DDevice9* first = makeDevice(D3DSWAPEFFECT_DISCARD);
  IDirect3DDevice9* second = makeDevice(D3DSWAPEFFECT_COPY);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(standin::ReadBackBuffer(first).At(5, 5), 0xFF000000u) << "a new back buffer is black";
  const D3DRECT corner{0, 0, 10, 10};
  struct Step {
    IDirect3DDevice9* device;
    D3DCOLOR colour;
  };
  for (const Step& step : {Step{first, 0xFF102030u}, Step{second, 0xFF405060u}, Step{first, 0xFF708090u}}) {
    ASSERT_EQ(step.device->Clear(0, nullptr, D3DCLEAR_TARGET, step.colour, 1.0f, 0), D3D_OK);
    ASSERT_EQ(step.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const standin::Frame shown = standin::LastPresentedFrame(window);
    ASSERT_EQ(shown.width, 800);
    EXPECT_EQ(shown.At(0, 0), step.colour);
    EXPECT_EQ(shown.At(799, 599), step.colour);
    // either way the back buffer holds the frame just shown
    EXPECT_EQ(standin::ReadBackBuffer(step.device).At(400, 300), step.colour);
  }
  // drawn but not yet presented when the window goes
  ASSERT_EQ(first->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFABCDEFu, 1.0f, 0), D3D_OK);
  ASSERT_TRUE(DestroyWindow(window));
  const standin::Frame kept = standin::ReadBackBuffer(first);
  ASSERT_EQ(kept.width, 800);
  EXPECT_EQ(kept.At(9, 9), 0xFFABCDEFu);
  EXPECT_EQ(kept.At(10, 10), 0xFF708090u);
  EXPECT_EQ(standin::ReadBackBuffer(second).At(9, 9), 0xFF405060u);
  // the device draws on in its own buffer; there is nowhere to present
  ASSERT_EQ(first->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF010203u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(standin::ReadBackBuffer(first).At(799, 599), 0xFF010203u);
  EXPECT_EQ(first->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  first->Release();
  second->Release();
  direct3d->Release();
}

// ---------------------------------------------------------------------------
// Icons, cursors, brushes

TEST(Icon, ResourceDecodesIntoTheDrawnPicture) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(101));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(101)), icon) << "one shared icon per resource";
  EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(102)), nullptr);

  standin::IconImage image;
  ASSERT_TRUE(standin::IconPixels(icon, &image));
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  // transparent corners and centre; a black outline crossed by red and
  // yellow strokes
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 16}}) {
    EXPECT_EQ(image.At(x, y) >> 24, 0u) << x << "," << y;
  }
  unsigned black = 0, red = 0, yellow = 0;
  for (uint32_t pixel : image.argb) {
    black += pixel == 0xFF000000u;
    red += pixel == 0xFFFF0000u;
    yellow += pixel == 0xFFFFFF00u;
  }
  EXPECT_GT(black, 40u);
  EXPECT_GT(red, 10u);
  EXPECT_GT(yellow, 10u);
  // the strokes alternate colours around the circle, so a mirrored picture
  // (rows taken top first, or nibbles right to left) puts yellow where the
  // red stroke at 22.5 degrees below the right-hand side is
  EXPECT_EQ(image.At(26, 20), 0xFFFF0000u);
  EXPECT_EQ(image.At(5, 20), 0xFFFFFF00u);

  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
  HICON systemIcon = LoadIconA(nullptr, IDI_APPLICATION);
  EXPECT_NE(systemIcon, nullptr);
  EXPECT_FALSE(standin::IconPixels(systemIcon, &image)) << "a system icon has no pixels here";
}

// The images of an icon file as its directory lists them, and a file made
// of some of them again.
struct IcoImage {
  int side = 0;
  unsigned char colours = 0;
  unsigned bits = 0;
  std::vector<unsigned char> bytes;
};

unsigned Read16(const unsigned char* at) { return at[0] | (at[1] << 8); }
size_t Read32(const unsigned char* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (size_t{at[3]} << 24); }

std::vector<IcoImage> SplitIco(const std::vector<unsigned char>& file) {
  std::vector<IcoImage> images;
  for (unsigned i = 0; i < Read16(&file[4]); ++i) {
    const unsigned char* entry = &file[6 + i * 16];
    IcoImage image;
    image.side = entry[0] != 0 ? entry[0] : 256;
    image.colours = entry[2];
    image.bits = Read16(entry + 6);
    const size_t size = Read32(entry + 8), offset = Read32(entry + 12);
    image.bytes.assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + size));
    images.push_back(image);
  }
  return images;
}

std::vector<unsigned char> JoinIco(const std::vector<IcoImage>& images) {
  std::vector<unsigned char> file = {0, 0, 1, 0, static_cast<unsigned char>(images.size()), 0};
  auto put32 = [&file](size_t value) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<unsigned char>(value >> shift));
  };
  size_t offset = 6 + 16 * images.size();
  for (const IcoImage& image : images) {
    const auto side = static_cast<unsigned char>(image.side == 256 ? 0 : image.side);
    file.insert(file.end(), {side, side, image.colours, 0, 1, 0, static_cast<unsigned char>(image.bits), 0});
    put32(image.bytes.size());
    put32(offset);
    offset += image.bytes.size();
  }
  for (const IcoImage& image : images) file.insert(file.end(), image.bytes.begin(), image.bytes.end());
  return file;
}

std::vector<unsigned char> IconResource() {
  unsigned count = 0;
  const standin::ModuleResource* resources = standin::ModuleResources(&count);
  if (count != 1) return {};
  return {resources[0].data, resources[0].data + resources[0].size};
}

// Icon 101 holds one drawing at 16, 32, 48 and 256 pixels, the last as a
// PNG image. Of a file's images the one nearest the system's 32 x 32 is
// decoded, wherever it stands in the directory; on a tie the larger; PNG
// images are passed over.
TEST(Icon, TheImageNearestTheIconSizeIsTaken) {
  const std::vector<unsigned char> file = IconResource();
  ASSERT_FALSE(file.empty());
  const std::vector<IcoImage> images = SplitIco(file);
  ASSERT_EQ(images.size(), 4u);
  std::map<int, IcoImage> bySide;
  for (const IcoImage& image : images) bySide[image.side] = image;
  ASSERT_EQ(bySide.size(), 4u);
  for (int side : {16, 32, 48}) {
    EXPECT_EQ(bySide[side].bits, 4u) << side;
    EXPECT_EQ(bySide[side].colours, 16u) << side;
  }
  EXPECT_EQ(std::string(bySide[256].bytes.begin(), bySide[256].bytes.begin() + 4), "\x89PNG");
  // the 32-pixel image in the classic 16-colour layout
  EXPECT_EQ(JoinIco({bySide[32]}).size(), 766u);

  // each bitmap is the drawing: transparent corners and centre, the black
  // outline and both stroke colours
  for (int side : {16, 32, 48}) {
    standin::IconImage image;
    const std::vector<unsigned char> alone = JoinIco({bySide[side]});
    ASSERT_TRUE(standin::DecodeIcon(alone.data(), alone.size(), &image));
    ASSERT_EQ(image.width, side);
    const int last = side - 1, middle = side / 2;
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}, {middle, middle}}) {
      EXPECT_EQ(image.At(x, y) >> 24, 0u) << side << ": " << x << "," << y;
    }
    for (uint32_t colour : {0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u}) {
      EXPECT_NE(std::count(image.argb.begin(), image.argb.end(), colour), 0) << side << std::hex << ": " << colour;
    }
  }

  struct Case {
    const char* what;
    std::vector<int> sides;  // the directory's order
    int taken;               // 0: refused
  };
  const Case cases[] = {
      {"as built", {16, 32, 48, 256}, 32},
      {"largest first", {256, 48, 32, 16}, 32},
      {"no 32: the larger of 16 and 48", {16, 48}, 48},
      {"no 32, the other order", {48, 16}, 48},
      {"16 alone", {16}, 16},
      {"the PNG image passed over", {256, 16}, 16},
      {"only the PNG image", {256}, 0},
  };
  for (const Case& c : cases) {
    std::vector<IcoImage> chosen;
    for (int side : c.sides) chosen.push_back(bySide[side]);
    const std::vector<unsigned char> bytes = JoinIco(chosen);
    standin::IconImage image;
    const bool decoded = standin::DecodeIcon(bytes.data(), bytes.size(), &image);
    EXPECT_EQ(decoded, c.taken != 0) << c.what;
    if (decoded) {
      EXPECT_EQ(image.width, c.taken) << c.what;
    }
  }
}

// The desktop icons in res/icons are the same drawing as icon 101: at the
// sizes both have, a pixel is opaque in the icon exactly where the PNG
// covers at least half of it, and a pixel the PNG shows in one of the
// drawing's pure colours has that colour in the icon; the 256-pixel image of
// the icon is the 256-pixel PNG.
TEST(Icon, DesktopIconsAreTheSameDrawing) {
  const std::vector<unsigned char> file = IconResource();
  ASSERT_FALSE(file.empty());
  std::map<int, IcoImage> bySide;
  for (const IcoImage& image : SplitIco(file)) bySide[image.side] = image;

  for (int side : {16, 32, 48, 128, 256}) {
    SCOPED_TRACE(side);
    const std::string path =
        std::string(TF_SOURCE_DIR) + "/res/icons/" + std::to_string(side) + "x" + std::to_string(side) +
        "/tangent-frames.png";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << path;
    png.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(png.width, static_cast<unsigned>(side));
    ASSERT_EQ(png.height, static_cast<unsigned>(side));
    EXPECT_EQ(rgba[3], 0) << "a transparent corner";

    if (side == 256) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_EQ(bytes, bySide[256].bytes);
    }
    if (bySide.count(side) == 0 || side == 256) continue;
    const std::vector<unsigned char> alone = JoinIco({bySide[side]});
    standin::IconImage image;
    ASSERT_TRUE(standin::DecodeIcon(alone.data(), alone.size(), &image));
    int mismatches = 0;
    int pure = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
        const uint32_t icon = image.At(x, y);
        if ((p[3] >= 128) != (icon >> 24 != 0)) ++mismatches;
        const uint32_t colour = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        if (p[3] == 255 && (colour == 0xFF000000u || colour == 0xFFFF0000u || colour == 0xFFFFFF00u)) {
          ++pure;
          if (icon != colour) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    // (at 16 pixels the lines are a pixel wide and no pixel is covered whole)
    if (side >= 32) {
      EXPECT_GT(pure, side);
    }
  }
}

TEST(Icon, DamagedFilesAreRefused) {
  const std::vector<unsigned char> resource = IconResource();
  ASSERT_FALSE(resource.empty());
  standin::IconImage image;
  ASSERT_TRUE(standin::DecodeIcon(resource.data(), resource.size(), &image));

  // damage to the directory of all the images
  struct DirectoryDamage {
    const char* what;
    size_t offset;
    unsigned char value;
  };
  const DirectoryDamage directoryDamages[] = {
      {"more entries than the file has room for", 4, 200},
      {"the last entry's image past the end", 6 + 3 * 16 + 15, 0x40},
      {"the first entry's size past the end", 6 + 11, 0x40},
  };
  for (const DirectoryDamage& damage : directoryDamages) {
    std::vector<unsigned char> bytes = resource;
    bytes[damage.offset] = damage.value;
    EXPECT_FALSE(standin::DecodeIcon(bytes.data(), bytes.size(), &image)) << damage.what;
  }

  // damage to the classic one-image file of 32 x 32 pixels in 16 colours
  std::vector<unsigned char> good;
  for (const IcoImage& one : SplitIco(resource)) {
    if (one.side == 32) good = JoinIco({one});
  }
  ASSERT_EQ(good.size(), 766u);
  ASSERT_TRUE(standin::DecodeIcon(good.data(), good.size(), &image));

  struct Damage {
    const char* what;
    size_t offset;  // byte to change, or the length to cut to when `cut`
    unsigned char value;
    bool cut;
  };
  const Damage damages[] = {
      {"empty", 0, 0, true},
      {"directory only", 6, 0, true},
      {"cut in the bitmap header", 40, 0, true},
      {"cut in the mask", 765, 0, true},
      {"type 2 (a cursor)", 2, 2, false},
      {"no images", 4, 0, false},
      {"image offset past the end", 19, 0x40, false},
      {"24 bits per pixel", 22 + 14, 24, false},
      {"compressed", 22 + 16, 1, false},
      {"odd double height", 22 + 8, 63, false},
      {"palette larger than the bits allow", 22 + 32, 17, false},
  };
  for (const Damage& damage : damages) {
    std::vector<unsigned char> bytes = good;
    if (damage.cut) {
      bytes.resize(damage.offset);
    } else {
      bytes[damage.offset] = damage.value;
    }
    EXPECT_FALSE(standin::DecodeIcon(bytes.data(), bytes.size(), &image)) << damage.what;
  }
}

// ---------------------------------------------------------------------------
// Message boxes

TEST(MessageBox, CapturedBoxesAreRecorded) {
  standin::CaptureMessageBoxes(true);
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "the caption", MB_OK), IDOK);
  const auto boxes = standin::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].text, "the text");
  EXPECT_EQ(boxes[0].caption, "the caption");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
}

TEST(MessageBox, WithoutADisplayGoesToStandardError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // a text that repeats its caption (as the viewer's reports do) is printed alone
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "ERROR: it broke\n\nLine: 3\n", "it broke", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: it broke\n\nLine: 3\n\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "the caption", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the caption\nthe text\n");
}

}  // namespace

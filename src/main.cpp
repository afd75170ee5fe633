// The program's window and main loop: registers the window class, creates
// the window, hands it to the renderer and then draws a frame whenever no
// message is waiting, until the quit message arrives.
#include "main.h"

#include <string>

#include "draw.h"
#include "mesh_file.h"

// the project's one title (CMakeLists.txt), which the web page and the
// Windows version record show too
const char* const kWindowTitle = TF_WINDOW_TITLE;

// a start that could not finish is not a success: launchers and scripts
// read the exit code, so a failed start ends with 1 and every quit with 0
const int kFailedStart = 1;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // mouse positions are two unsigned 16-bit halves: never negative
  const int x = LOWORD(lParam);
  const int y = HIWORD(lParam);
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      // every other key, W included, is read from the key state by the frame
      if (wParam == VK_ESCAPE) PostQuitMessage(0);
      return 0;
    case WM_MOUSEMOVE:
      OnMouse(x, y, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
      OnMouse(x, y, 1, 0);
      return 0;
    case WM_LBUTTONUP:
      OnMouse(x, y, 2, 0);
      return 0;
    case WM_RBUTTONDOWN:
      OnMouse(x, y, 0, 1);
      return 0;
    case WM_RBUTTONUP:
      OnMouse(x, y, 0, 2);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

std::string MeshFileArgument(const char* commandLine) {
  std::string path = commandLine != nullptr ? commandLine : "";
  const size_t first = path.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = path.find_last_not_of(" \t");
  path = path.substr(first, last - first + 1);
  // a name with blanks comes quoted from a Windows shell
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  // the view's options come first, then a mesh file to show instead of the
  // sphere: a bad option, or what is wrong with the file, is one report, and
  // the program ends
  static MeshFile meshFile;
  std::string fileArgument, optionError;
  if (!TakeViewOptions(commandLine, &FrameView, &fileArgument, &optionError)) {
    ShowError(optionError.c_str(), ".\\main", "WinMain", __LINE__);
    return kFailedStart;
  }
  const std::string meshPath = MeshFileArgument(fileArgument.c_str());
  if (!meshPath.empty()) {
    std::string error;
    if (!LoadMeshFile(meshPath, &meshFile, &error)) {
      ShowError(error.c_str(), ".\\main", "WinMain", __LINE__);
      return kFailedStart;
    }
    ViewerState.meshFile = &meshFile;
  }

  // the class record, every field in order; cbSize is the record's own size
  // (80 bytes with 64-bit pointers, 48 on a 32-bit build)
  WNDCLASSEXA windowClass;
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(101));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowTitle;
  windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(101));
  // a failed registration shows up as a failed window creation
  RegisterClassExA(&windowClass);

  // no caption, sizing or maximise bits: the system still gives the
  // top-level window its title bar, and the client size never changes
  HWND window = CreateWindowExA(0, kWindowTitle, kWindowTitle, WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                nullptr);
  if (!window) {
    ShowError("Problem Creating Window (CreateWindowEx(..)", ".\\main", "WinMain", __LINE__);
    return kFailedStart;
  }

  if (!Create(window)) {
    ShowError("Failed to Create and Start DirectX Application", ".\\main", "WinMain", __LINE__);
    // the window is left to end with the process
    Destroy();
    return kFailedStart;
  }

  ShowWindow(window, showCommand);
  UpdateWindow(window);

  // a frame whenever no message waits; no timer, no frame limit
  MSG msg;
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) break;
      DispatchMessageA(&msg);
    } else {
      Render();
    }
  }

  Destroy();
  return 0;
}

// The process entry of a program built on the stand-in: what the C runtime of
// a Windows program does before it calls WinMain. The command line is passed
// as the program received it, without the program's own name.
//
// Like any program installed on a Linux system, the entry answers --version
// and --help on its own, before anything starts; every other command line
// goes to WinMain unread. Before WinMain it asks for the system's fonts to
// be made ready as the program starts (standin/system_fonts.h), as the real
// platform has them before any program starts.
//
// In a web page WinMain's return would be lost (its frames were unwound and
// rewound by Asyncify at every frame it showed, so the page's call of main
// returned long before): the entry ends the program with WinMain's result
// itself, which the page then shows. It does so from a task of its own, once
// main has returned: ending the runtime unwinds by a thrown ExitStatus, which
// from within the resumed frame would reach the browser as an uncaught error,
// as if a normal quit were a failure.
#include <cstdio>
#include <cstring>
#include <string>

#include <standin/system_fonts.h>
#include <windows.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#ifndef TF_VERSION
#error "TF_VERSION must name the project's version"
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

#ifdef __EMSCRIPTEN__
// A program that showed no frame was never unwound: main's caller ends it
// with main's result as soon as main returns, and the task finds it ended.
EM_JS(void, EndAfterMain, (int code), {
  setTimeout(function() {
    if (ABORT) return;
    try {
      exit(code);
    } catch (thrown) {
      if (!(thrown instanceof ExitStatus)) throw thrown;
    }
  });
});
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tangent-frames %s\n", TF_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "Usage: tangent-frames [VIEW OPTION]... [FILE]\n"
        "Shows a lit sphere, or the mesh in FILE (.obj, .gltf or .glb), with the normal\n"
        "(green), tangent (red) and binormal (blue) of every vertex. Left drag turns it,\n"
        "right drag moves the camera, W toggles wireframe, Escape quits.\n"
        "\n"
        "  --colour-surface MODE, --colour-lines MODE\n"
        "             colour the surface (unlit) or the lines by handedness, skew or\n"
        "             flags (flagged vertices magenta and crossed); none: as usual\n"
        "  --line-length L  the lines' length\n"
        "  --vectors LIST   the vectors drawn: normal,tangent,binormal or none\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Exit status: 0 after a normal quit; 1 when the program could not start;\n"
        "3 when the connection to the X display was lost while it ran.\n");
    return 0;
  }
  // the system's fonts ready for the program's first font, as on the real
  // platform: loaded while it starts
  standin::PrepareSystemFonts();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
#ifdef __EMSCRIPTEN__
  EndAfterMain(exitCode);
#endif
  return exitCode;
}

// The yardstick for start-up: the least an SDL program does to show one
// 800 x 600 frame through the plain window framebuffer (no GL-backed
// surface), then ends at once, as the viewer's start-up copy
// (tangent-frames-first-frame) does. Built and run by bench/startup.sh.
#include <SDL.h>

#include <cstdlib>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                                        SDL_WINDOW_SHOWN);
  if (!window) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return 1;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x88, 0x88, 0x00));
  if (SDL_UpdateWindowSurface(window) != 0) return 1;
  std::_Exit(0);
}

// Icons, cursors and stock objects for the stand-in's window layer.
//
// Provided: LoadIconA for the program's icon resources (decoded from the
// embedded .ico into pixels; a window created with the class takes the
// class's large icon as its window icon), LoadIconA(nullptr, IDI_...) as a
// system icon without pixels, LoadCursorA(nullptr, IDC_ARROW) (the display's
// default arrow: no cursor is ever set), GetStockObject for the white and
// black brushes.
// Of the images in an icon file, LoadIconA takes the one nearest the
// system's icon size, 32 x 32, as the platform does (on a tie the larger,
// then the one with more colours).
// Left out: icons other than palette images of 1, 4 or 8 bits (PNG and
// true-colour images are passed over when choosing), the small icon size,
// cursors from resources, every other stock object.
// Depends on: the program's resource table (standin/resources.h), SDL2
// surfaces for window icons. The loaded icons are this file's own; the
// window layer only asks for an icon's surface.
//
// An .ico file: a 6-byte directory (reserved 0, type 1, count), 16-byte
// entries (width, height, colours, reserved, planes, bits, size, offset),
// and per image a 40-byte bitmap header whose height counts the image and
// its mask together, the palette (blue, green, red, 0), the image rows and
// the 1-bit mask rows, each bottom row first and padded to 4 bytes; mask bit
// 1 is transparent. A 256-pixel image is usually stored as a PNG file
// instead (its entry's width and height bytes are 0).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "standin/resources.h"
#include "win32/window_layer.h"
#include "internal.h"

namespace {

uint32_t Read16(const unsigned char* at) { return at[0] | (at[1] << 8); }
uint32_t Read32(const unsigned char* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

size_t RowBytes(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

constexpr int kIconSide = 32;  // the system's icon size (SM_CXICON, SM_CYICON)

// Where an image of the file lies and what its entry says of it.
struct IconEntry {
  int side = 0;  // 1..256
  uint32_t bits = 0;
  size_t offset = 0;
  size_t size = 0;
};

// The image to decode: nearest kIconSide, then the larger, then more bits
// per pixel; among images of the same kind, the first. PNG images are not
// decoded and so not chosen. False when the directory runs past the data or
// no image is a bitmap.
bool ChooseEntry(const unsigned char* data, size_t size, IconEntry* chosen) {
  const size_t count = Read16(data + 4);
  if (count > (size - 6) / 16) return false;
  bool found = false;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* entry = data + 6 + i * 16;
    IconEntry candidate;
    candidate.side = entry[0] != 0 ? entry[0] : 256;
    candidate.size = Read32(entry + 8);
    candidate.offset = Read32(entry + 12);
    if (candidate.offset > size || candidate.size > size - candidate.offset) return false;
    if (candidate.size >= 4 && std::memcmp(data + candidate.offset, "\x89PNG", 4) == 0) continue;
    // the entry's own count of bits may be 0; the bitmap header says it too
    candidate.bits = candidate.size >= 16 ? Read16(data + candidate.offset + 14) : 0;
    auto better = [](const IconEntry& a, const IconEntry& b) {
      const int distanceA = std::abs(a.side - kIconSide), distanceB = std::abs(b.side - kIconSide);
      if (distanceA != distanceB) return distanceA < distanceB;
      if (a.side != b.side) return a.side > b.side;
      return a.bits > b.bits;
    };
    if (!found || better(candidate, *chosen)) *chosen = candidate;
    found = true;
  }
  return found;
}

// An icon loaded from the program's resources; system icons have no pixels.
struct Icon {
  unsigned resourceId = 0;
  standin::IconImage image;
};

// Every icon LoadIconA has handed out, alive until the process ends (icons
// from resources are shared and never destroyed).
std::vector<std::unique_ptr<Icon>>& LoadedIcons() {
  static std::vector<std::unique_ptr<Icon>> icons;
  return icons;
}

// Stock handles: distinct addresses that nothing dereferences.
struct StockObject {
  int id;
};
StockObject arrowCursor{32512};
StockObject whiteBrush{WHITE_BRUSH};
StockObject blackBrush{BLACK_BRUSH};

}  // namespace

namespace standin {

bool DecodeIcon(const unsigned char* data, size_t size, IconImage* image) {
  // directory, and the entry of the image to decode
  if (!data || !image || size < 6 + 16) return false;
  if (Read16(data) != 0 || Read16(data + 2) != 1 || Read16(data + 4) < 1) return false;
  IconEntry entry;
  if (!ChooseEntry(data, size, &entry)) return false;
  const size_t imageSize = entry.size;
  const size_t imageOffset = entry.offset;
  if (imageSize < 40) return false;

  // bitmap header: the height covers image and mask
  const unsigned char* bitmap = data + imageOffset;
  const size_t headerSize = Read32(bitmap);
  const int32_t width = static_cast<int32_t>(Read32(bitmap + 4));
  const int32_t doubleHeight = static_cast<int32_t>(Read32(bitmap + 8));
  const uint32_t planes = Read16(bitmap + 12);
  const uint32_t bits = Read16(bitmap + 14);
  const uint32_t compression = Read32(bitmap + 16);
  const uint32_t coloursUsed = Read32(bitmap + 32);
  if (headerSize < 40 || headerSize > imageSize || planes != 1 || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8) return false;
  if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight % 2 != 0 || doubleHeight > 512) {
    return false;
  }
  const size_t height = static_cast<size_t>(doubleHeight) / 2;
  const size_t paletteCount = coloursUsed ? coloursUsed : (size_t{1} << bits);
  if (paletteCount > (size_t{1} << bits)) return false;

  // palette, image rows, mask rows: all inside the image's bytes
  const size_t imageRow = RowBytes(static_cast<size_t>(width), bits);
  const size_t maskRow = RowBytes(static_cast<size_t>(width), 1);
  const size_t needed = headerSize + paletteCount * 4 + (imageRow + maskRow) * height;
  if (needed > imageSize) return false;
  const unsigned char* palette = bitmap + headerSize;
  const unsigned char* pixels = palette + paletteCount * 4;
  const unsigned char* mask = pixels + imageRow * height;

  image->width = width;
  image->height = static_cast<int>(height);
  image->argb.assign(static_cast<size_t>(width) * height, 0);
  for (size_t row = 0; row < height; ++row) {
    const size_t sourceRow = height - 1 - row;  // bottom row first
    const unsigned char* imageBytes = pixels + sourceRow * imageRow;
    const unsigned char* maskBytes = mask + sourceRow * maskRow;
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      const bool transparent = (maskBytes[x / 8] >> (7 - x % 8)) & 1;
      if (transparent) continue;
      // left pixel in the most significant bits of each byte
      const size_t bitOffset = x * bits;
      const unsigned byte = imageBytes[bitOffset / 8];
      const unsigned shift = 8 - bits - static_cast<unsigned>(bitOffset % 8);
      const size_t index = (byte >> shift) & ((1u << bits) - 1);
      if (index >= paletteCount) return false;
      const unsigned char* colour = palette + index * 4;
      image->argb[row * static_cast<size_t>(width) + x] =
          0xFF000000u | (uint32_t{colour[2]} << 16) | (uint32_t{colour[1]} << 8) | colour[0];
    }
  }
  return true;
}

bool IconPixels(HICON icon, IconImage* image) {
  for (const auto& loaded : LoadedIcons()) {
    if (reinterpret_cast<HICON>(loaded.get()) == icon) {
      if (loaded->image.argb.empty()) return false;
      *image = loaded->image;
      return true;
    }
  }
  return false;
}

}  // namespace standin

namespace standin::window {

SDL_Surface* IconSurface(HICON icon) {
  IconImage image;
  if (!icon || !IconPixels(icon, &image)) return nullptr;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(static_cast<unsigned char*>(surface->pixels) + row * surface->pitch,
                image.argb.data() + static_cast<size_t>(row) * image.width,
                static_cast<size_t>(image.width) * 4);
  }
  return surface;
}

}  // namespace standin::window

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName) try {
  std::vector<std::unique_ptr<Icon>>& icons = LoadedIcons();
  if (!IS_INTRESOURCE(iconName)) return nullptr;  // icons are found by number only
  const unsigned id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(iconName));
  if (!instance) {
    // a system icon: a handle, no pixels; the same handle each time
    static Icon systemIcon;
    return id == 32512 ? reinterpret_cast<HICON>(&systemIcon) : nullptr;
  }
  unsigned count = 0;
  const standin::ModuleResource* resources = standin::ModuleResources(&count);
  for (unsigned i = 0; i < count; ++i) {
    if (resources[i].id != id) continue;
    // one shared icon per resource, as LoadIcon gives, decoded on first use
    for (const auto& icon : icons) {
      if (icon->resourceId == id) return reinterpret_cast<HICON>(icon.get());
    }
    auto icon = std::make_unique<Icon>();
    icon->resourceId = id;
    if (!standin::DecodeIcon(resources[i].data, resources[i].size, &icon->image)) return nullptr;
    icons.push_back(std::move(icon));
    return reinterpret_cast<HICON>(icons.back().get());
  }
  return nullptr;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return nullptr;  // out of memory, as the platform fails
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  if (instance || cursorName != IDC_ARROW) return nullptr;
  return reinterpret_cast<HCURSOR>(&arrowCursor);
}

HGDIOBJ WINAPI GetStockObject(int object) {
  switch (object) {
    case WHITE_BRUSH: return &whiteBrush;
    case BLACK_BRUSH: return &blackBrush;
    default: return nullptr;
  }
}

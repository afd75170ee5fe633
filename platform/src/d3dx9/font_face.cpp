// A face at one size and its glyphs: the face the font mapper gives a
// logical font (font_mapper.h), sized to the logical-font height, renders
// each character into the glyph cache the first time it is drawn or
// measured, so a font costs only the characters it shows.
//
// Provided: logical-font heights (cell height from the OS/2 win metrics,
// hhea when a face has none; em height; 0 a 16-pixel cell); Windows-1252
// text (font_charset.h): characters a face lacks show its missing-glyph
// shape, controls draw nothing; anti-aliased 8-bit coverage with FreeType's
// default hinting and whole-pixel advances.
// Left out: kerning (GDI's DrawText does not kern either), the width
// parameter (the face keeps its own aspect), quality (always anti-aliased).
// Lifetime: the face listing's setup and the FreeType library are loaded by
// the first font (the setup may have been loaded ahead as the program
// started: PrepareSystemFonts) and freed with the last; a FreeType face
// lives as long as its glyph cache.
// Depends on: the font mapper and a face listing, FreeType.
#include "d3dx9/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "d3dx9/font_charset.h"
#include "d3dx9/font_mapper.h"
#include "internal.h"
#include "standin/system_fonts.h"

namespace standin::fonts {
namespace {

// GDI's default for a height of 0 is close to a 12-point face on a 96-dpi
// screen; a cell of 16 pixels is that.
constexpr int kDefaultCellHeight = 16;

// D3DX reports data it cannot use with this code (D3DXERR_INVALIDDATA).
constexpr HRESULT kNoUsableFace = MAKE_D3DHRESULT(2904);

// The shared font machinery, alive while any glyph cache holds it: made by
// the first font, freed with the last so that nothing stays behind.
struct FontLibrary {
  FT_Library freetype = nullptr;
  unsigned users = 0;
  bool listingLoadedAhead = false;  // its face listing's setup was (PrepareFaceListing)
};

FontLibrary& Library() {
  static FontLibrary library;
  return library;
}

// FreeType's memory, as its own default takes it, with each allocation
// that finds no memory noted as the stand-in's own are. (Not from operator
// new: FreeType 2.12 crashes when its TrueType interpreter's context finds
// no memory, so allocations failed on purpose must not reach it.)
void* FreeTypeAllocate(FT_Memory, long size) {
  void* block = std::malloc(static_cast<size_t>(size));
  if (block == nullptr) internal::NoteOutOfMemory();
  return block;
}
void FreeTypeFree(FT_Memory, void* block) { std::free(block); }
void* FreeTypeReallocate(FT_Memory, long, long wanted, void* block) {
  void* moved = std::realloc(block, static_cast<size_t>(wanted));
  if (moved == nullptr) internal::NoteOutOfMemory();  // the old block stays FreeType's
  return moved;
}
FT_MemoryRec_ freeTypeMemory{nullptr, FreeTypeAllocate, FreeTypeFree, FreeTypeReallocate};

void DropLibrary() {
  FontLibrary& library = Library();
  if (library.users == 0 || --library.users > 0) return;
  FT_Done_Library(library.freetype);
  CloseFaceListing();
  library = FontLibrary{};
}

bool TakeLibrary() {
  FontLibrary& library = Library();
  if (library.users == 0) {
    if (!OpenFaceListing(&library.listingLoadedAhead)) return false;
    if (FT_New_Library(&freeTypeMemory, &library.freetype) != 0) {
      library.freetype = nullptr;
      CloseFaceListing();
      return false;
    }
    FT_Add_Default_Modules(library.freetype);
    FT_Set_Default_Properties(library.freetype);
  }
  ++library.users;
  return true;
}

// The face's cell in font units, ascent and descent both positive: the OS/2
// win metrics as GDI uses them, hhea for faces without.
void CellInUnits(FT_Face face, int* ascent, int* descent) {
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  if (*ascent + *descent <= 0) {  // a face with no vertical metrics: use the em
    *ascent = face->units_per_EM;
    *descent = 0;
  }
}

// Picks the pixels per em and the cell for a logical-font height.
void SizeFor(int height, int unitsPerEm, int ascentUnits, int descentUnits, int* ppem,
             int* ascent, int* descent) {
  double cellUnits = ascentUnits + descentUnits;
  if (height == 0) height = kDefaultCellHeight;
  if (height > 0) {
    // cell height: the em follows from the cell, and the cell stays exact
    *ppem = static_cast<int>(std::lround(height * unitsPerEm / cellUnits));
    *ascent = static_cast<int>(std::lround(height * ascentUnits / cellUnits));
    *descent = height - *ascent;
  } else {
    *ppem = -height;
    *ascent = static_cast<int>(std::lround(*ppem * static_cast<double>(ascentUnits) / unitsPerEm));
    *descent = static_cast<int>(std::lround(*ppem * static_cast<double>(descentUnits) / unitsPerEm));
  }
  *ppem = std::max(*ppem, 1);
}

// Renders one character into the cache; a glyph FreeType cannot render is
// left empty rather than failing the font. Throws std::bad_alloc, with the
// character not rendered (so that a later draw tries again), when FreeType
// or its coverage finds no room.
void RenderGlyph(FT_Face face, unsigned char c, GlyphCache* cache) {
  const uint32_t code = UnicodeOf(c);
  Glyph glyph;
  // characters the face lacks show its missing-glyph shape, as in GDI; a
  // tab is one of them (its stops are the layout's, with DT_EXPANDTABS)
  FT_Error error = 1;
  if (!IsControl(code) || code == '\t') {
    error = FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT);
    if (error == 0) error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    ThrowIfOutOfMemory(error);
  }
  if (error == 0) {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256 && bitmap.width != 0 &&
        bitmap.rows != 0) {
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = static_cast<int32_t>(bitmap.width);
      glyph.rows = static_cast<int32_t>(bitmap.rows);
      glyph.offset = static_cast<uint32_t>(cache->coverage.size());
      cache->coverage.resize(cache->coverage.size() + bitmap.width * bitmap.rows);
      uint8_t* out = cache->coverage.data() + glyph.offset;
      // an up-flow bitmap keeps its top row last in memory
      size_t stride = static_cast<size_t>(std::abs(bitmap.pitch));
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        unsigned memoryRow = bitmap.pitch >= 0 ? row : bitmap.rows - 1 - row;
        const uint8_t* in = bitmap.buffer + memoryRow * stride;
        std::memcpy(out + static_cast<size_t>(row) * bitmap.width, in, bitmap.width);
      }
    }
  }
  cache->glyphs[c] = glyph;
  cache->rendered[c] = true;
}

HRESULT LoadFace(const FontLibrary& library, const FaceRequest& request, GlyphCache* cache,
                 std::string* why) {
  FaceFile file;
  if (!MapFace(library.freetype, request, &file)) {
    *why = NoFaceReason();
    return kNoUsableFace;
  }
  FT_Face face = nullptr;
  if (const FT_Error error = FT_New_Face(library.freetype, file.path.c_str(), file.index, &face)) {
    ThrowIfOutOfMemory(error);
    *why = "FreeType cannot open " + file.path + " (error " + std::to_string(error) + ")";
    return kNoUsableFace;
  }
  // the face stays with the cache, which renders from it; on every other
  // path, running out of memory included, it goes
  struct FaceCloser {
    FT_Face face;
    ~FaceCloser() {
      if (face) FT_Done_Face(face);
    }
  } closer{face};
  HRESULT result = S_OK;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    *why = file.path + " is not a scalable face";
    result = kNoUsableFace;
  } else {
    int ascentUnits = 0, descentUnits = 0, ppem = 0;
    CellInUnits(face, &ascentUnits, &descentUnits);
    SizeFor(request.height, face->units_per_EM, ascentUnits, descentUnits, &ppem, &cache->ascent,
            &cache->descent);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0 ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
      *why = file.path + " cannot be sized or has no Unicode character map";
      result = kNoUsableFace;
    }
  }
  if (result == S_OK) {
    cache->family = face->family_name != nullptr ? face->family_name : "";
    cache->file = file.path;
    cache->fixedPitch = FT_IS_FIXED_WIDTH(face);
    cache->setupLoadedAhead = library.listingLoadedAhead;
    cache->face = face;
    closer.face = nullptr;
  }
  return result;
}

// One line on standard error for a face that could not be had, so that an
// overlay that vanishes says why; the same line is not repeated for the next
// font that asks for the same face.
void ReportFaceFailure(const FaceRequest& request, const std::string& why) try {
  const bool named = request.faceName != nullptr && request.faceName[0] != '\0';
  const std::string face = named ? std::string(request.faceName, strnlen(request.faceName, kMaxFaceName))
                                 : std::string("(default)");
  const std::string line = "no font face for \"" + face + "\": " + why;
  static std::string lastLine;
  if (line == lastLine) return;
  lastLine = line;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  std::fflush(stderr);
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  // no memory for the line: the failed call's result says enough
}

}  // namespace

HRESULT LoadGlyphCache(const FaceRequest& request, GlyphCache* cache) {
  if (!TakeLibrary()) {
    ReportFaceFailure(request, "the face listing or FreeType could not be set up");
    return kNoUsableFace;
  }
  cache->holdsLibrary = true;
  HRESULT result = E_OUTOFMEMORY;
  std::string why;
  try {
    result = LoadFace(Library(), request, cache, &why);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    result = E_OUTOFMEMORY;
    why = "out of memory";
  }
  if (result != S_OK) {
    ReleaseGlyphCache(cache);
    ReportFaceFailure(request, why);
  }
  return result;
}

void ReleaseGlyphCache(GlyphCache* cache) {
  if (cache->face) FT_Done_Face(static_cast<FT_Face>(cache->face));
  cache->face = nullptr;
  if (!cache->holdsLibrary) return;
  cache->holdsLibrary = false;
  DropLibrary();
}

const Glyph& GlyphOf(GlyphCache& cache, unsigned char c) {
  if (!cache.rendered[c]) {
    if (cache.face) {
      RenderGlyph(static_cast<FT_Face>(cache.face), c, &cache);
    } else {
      cache.glyphs[c] = Glyph{};  // a cache without a face has nothing to show
      cache.rendered[c] = true;
    }
  }
  return cache.glyphs[c];
}

}  // namespace standin::fonts

// Asked for by the process entry (standin/system_fonts.h), the setup is
// loaded ahead once SDL's video runs and the first window is on the
// display: SDL sets the process's locale while it opens the X input method,
// and fontconfig's parser must not see it change. Once is enough: a process
// that lets its fonts go loads them again as it makes the next.
namespace {
bool& SystemFontsWanted() {
  static bool wanted = false;
  return wanted;
}
}  // namespace

void standin::PrepareSystemFonts() { SystemFontsWanted() = true; }

void standin::internal::DisplayWindowOpened() {
  if (!SystemFontsWanted()) return;
  SystemFontsWanted() = false;
  fonts::PrepareFaceListing();
}

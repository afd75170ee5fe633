// Faces and glyphs for the D3DX fonts: the font mapper picks the face for a
// logical font, FreeType renders it once into a glyph cache, and text is
// drawn by blending cached coverage into a colour buffer. A character is
// rendered the first time it is drawn or measured, so a font costs only the
// characters it shows.
//
// Provided: the platform's font mapper over the faces fontconfig knows (in a
// web page, over the faces the page ships in /fonts, described by FreeType
// itself: there is no fontconfig there): each scalable face gets the
// mapper's penalty for every way it misses the request, in its order
// (character set, pitch, face name, family, then weight and slant), and the
// lowest wins. The pitch outweighs the name, so "Arial" with FIXED_PITCH
// gets a fixed-pitch face (Liberation Mono, which stands for Courier New),
// while "Arial" with any other pitch gets Liberation Sans, the face
// fontconfig names as its metric-compatible substitute. Logical-font heights
// (cell height from the OS/2 win metrics, hhea when a face has none; em
// height; 0 a 16-pixel cell). Windows-1252 text; characters a face lacks
// show its missing-glyph shape, controls draw nothing. Anti-aliased 8-bit
// coverage with FreeType's default hinting, whole-pixel advances, the text
// laid out by its DT_ formats (font_layout.cpp), clipping to the rectangle
// and the buffer, DT_NOCLIP.
// Left out: bitmap faces and so the output precision and the bitmap height
// penalties, kerning (GDI's DrawText does not kern either), the width
// parameter (the face keeps its own aspect), quality (always anti-aliased),
// character sets other than Windows-1252, the formats font_layout.cpp
// leaves out.
// Lifetime: fontconfig's setup and the FreeType library are loaded by the
// first font and freed with the last (FcFini included); a FreeType face
// lives as long as its glyph cache.
// Depends on: fontconfig (not in a web page), FreeType.
#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#else
#include <dirent.h>
#endif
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

#include <strings.h>

#include "d3dx9/font_face.h"
#include "internal.h"

namespace standin::fonts {
namespace {

// GDI's default for a height of 0 is close to a 12-point face on a 96-dpi
// screen; a cell of 16 pixels is that.
constexpr int kDefaultCellHeight = 16;
// Logical fonts keep at most 31 characters of a face name (LF_FACESIZE - 1).
constexpr size_t kMaxFaceName = 31;

// D3DX reports data it cannot use with this code (D3DXERR_INVALIDDATA).
constexpr HRESULT kNoUsableFace = MAKE_D3DHRESULT(2904);

// The shared font machinery, alive while any glyph cache holds it: made by
// the first font, freed with the last so that nothing stays behind (fontconfig
// keeps global caches that only FcFini frees, and nothing else in the process
// uses fontconfig).
struct FontLibrary {
#ifndef __EMSCRIPTEN__
  FcConfig* config = nullptr;
#endif
  FT_Library freetype = nullptr;
  unsigned users = 0;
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

// A FreeType error for want of memory fails the font as running out of
// memory does, rather than as a face that cannot be used.
void ThrowIfOutOfMemory(FT_Error error) {
  if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
}

void DropLibrary() {
  FontLibrary& library = Library();
  if (library.users == 0 || --library.users > 0) return;
  if (library.freetype) FT_Done_Library(library.freetype);
#ifndef __EMSCRIPTEN__
  if (library.config) FcConfigDestroy(library.config);
  FcFini();
#endif
  library = FontLibrary{};
}

bool TakeLibrary() {
  FontLibrary& library = Library();
  if (library.users == 0) {
#ifndef __EMSCRIPTEN__
    library.config = FcInitLoadConfigAndFonts();
    if (library.config == nullptr) {
      library.users = 1;
      DropLibrary();
      return false;
    }
#endif
    if (FT_New_Library(&freeTypeMemory, &library.freetype) != 0) {
      library.freetype = nullptr;
      library.users = 1;
      DropLibrary();
      return false;
    }
    FT_Add_Default_Modules(library.freetype);
    FT_Set_Default_Properties(library.freetype);
  }
  ++library.users;
  return true;
}

// Windows-1252 bytes 0x80..0x9F to Unicode; the rest of the code page is
// Latin-1. Bytes the code page leaves undefined map to the C1 control of the
// same value, as MultiByteToWideChar does.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

uint32_t UnicodeOf(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? kWindows1252High[c - 0x80] : c;
}

// Controls draw nothing and take no room (line breaks are the layout's), a
// tab aside.
bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// ---------------------------------------------------------------------------
// The font mapper

// The platform's published penalties for the ways a face misses a request,
// highest first. Weight and then slant decide between faces left equal, and
// after them the order fontconfig sorts the faces in for the platform's
// standard face of the pitch asked for (Courier New for fixed pitch, Arial
// otherwise), so that a standard installation's choice holds when the name
// decides nothing; that order is fontconfig's own and so fixed for a setup
// (in a web page, the order of the shipped files' names).
constexpr int kCharSetPenalty = 65000;        // the face lacks the character set
constexpr int kFixedPitchPenalty = 15000;     // fixed pitch asked for, the face proportional
constexpr int kFaceNamePenalty = 10000;       // a name asked for, the face neither it nor its substitute
constexpr int kFamilyPenalty = 9000;          // the face of another family
constexpr int kFamilyUnknownPenalty = 8000;   // the face of no known family
constexpr int kSubstituteNamePenalty = 500;   // the face a substitute for the name asked for
constexpr int kVariablePitchPenalty = 350;    // variable pitch asked for, the face fixed

struct FaceFile {
  std::string path;
  int index = 0;
};

// How far a face is from the request; lower is nearer, compared in order.
struct FaceScore {
  int penalty = 0;
  int weight = 0;  // the distance between the weights, OpenType units
  int slant = 0;   // 0 the slant asked for, 1 oblique for italic, 2 upright against slanted
  bool operator<(const FaceScore& o) const {
    if (penalty != o.penalty) return penalty < o.penalty;
    if (weight != o.weight) return weight < o.weight;
    return slant < o.slant;
  }
};

// One installed scalable face, as the mapper weighs it.
enum class Slant { Upright, Italic, Oblique };
struct FaceCandidate {
  FaceFile file;
  std::vector<std::string> families;  // every name the face goes by
  bool fixed = false;
  int weight = FW_NORMAL;  // OpenType units
  Slant slant = Slant::Upright;
  bool coversCharSet = false;  // every printable character of Windows-1252
};

bool HasFamily(const FaceCandidate& face, const std::string& name) {
  return std::any_of(face.families.begin(), face.families.end(),
                     [&](const std::string& family) { return strcasecmp(family.c_str(), name.c_str()) == 0; });
}

// The face's family in the logical-font sense, from its PANOSE numbers;
// FF_DONTCARE when they say nothing (a fixed-pitch face is then modern).
unsigned FaceFamily(FT_Library freetype, const char* path, int index, bool fixed) {
  unsigned family = FF_DONTCARE;
  FT_Face face = nullptr;
  const FT_Error error = FT_New_Face(freetype, path, index, &face);
  ThrowIfOutOfMemory(error);
  if (error == 0) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF) {
      const FT_Byte* panose = os2->panose;
      switch (panose[0]) {  // family kind
        case 2:             // Latin text: monospaced, else by the serif style
          if (panose[3] == 9) family = FF_MODERN;
          else if (panose[1] >= 11 && panose[1] <= 15) family = FF_SWISS;
          else if (panose[1] >= 2 && panose[1] <= 10) family = FF_ROMAN;
          break;
        case 3: family = FF_SCRIPT; break;      // Latin hand written
        case 4:                                 // Latin decorative
        case 5: family = FF_DECORATIVE; break;  // Latin symbol
        default: break;
      }
    }
    FT_Done_Face(face);
  }
  return family == FF_DONTCARE && fixed ? FF_MODERN : family;
}

#ifndef __EMSCRIPTEN__

// Every printable character of Windows-1252, the only character set drawn here.
bool CoversWindows1252(const FcCharSet* charset) {
  if (charset == nullptr) return false;
  for (unsigned c = 0x20; c < 0x100; ++c) {
    const uint32_t code = UnicodeOf(static_cast<unsigned char>(c));
    if (!IsControl(code) && !FcCharSetHasChar(charset, code)) return false;
  }
  return true;
}

// fontconfig's objects, freed on every path, running out of memory included
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// The families fontconfig's setup puts in a name's place with a strong
// binding (the metric-compatible faces: Liberation Sans for Arial, Liberation
// Mono for Courier New); the weak ones it adds are mere fallbacks.
std::vector<std::string> StrongSubstitutes(const FontLibrary& library, const char* name) {
  std::vector<std::string> out;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) throw std::bad_alloc();
  const std::unique_ptr<FcPattern, PatternFree> held(pattern);
  // fontconfig fails these only when its memory runs out
  if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name)) ||
      !FcConfigSubstitute(library.config, pattern, FcMatchPattern)) {
    throw std::bad_alloc();
  }
  FcPatternIter it;
  FcPatternIterStart(pattern, &it);
  if (FcPatternFindIter(pattern, &it, FC_FAMILY)) {
    const int count = FcPatternIterValueCount(pattern, &it);
    for (int i = 0; i < count; ++i) {
      FcValue value;
      FcValueBinding binding = FcValueBindingWeak;
      if (FcPatternIterGetValue(pattern, &it, i, &value, &binding) != FcResultMatch) continue;
      if (value.type != FcTypeString || binding == FcValueBindingWeak) continue;
      const auto* family = reinterpret_cast<const char*>(value.u.s);
      if (FcStrCmpIgnoreCase(value.u.s, reinterpret_cast<const FcChar8*>(name)) != 0) out.emplace_back(family);
    }
  }
  return out;
}

// Every scalable face fontconfig knows, in its order for the standard face of
// the pitch asked for; false when it lists none.
bool ListFaces(const FontLibrary& library, bool wantsFixed, int wantedWeight, bool italic,
               std::vector<FaceCandidate>* out) {
  FcConfig* config = library.config;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) throw std::bad_alloc();
  const char* standard = wantsFixed ? "Courier New" : "Arial";
  // fontconfig fails these only when its memory runs out
  if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(standard)) ||
      !FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(wantedWeight)) ||
      !FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) ||
      !FcConfigSubstitute(config, pattern, FcMatchPattern)) {
    FcPatternDestroy(pattern);
    throw std::bad_alloc();
  }
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* faces = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (result == FcResultOutOfMemory) {
    if (faces != nullptr) FcFontSetDestroy(faces);
    throw std::bad_alloc();
  }
  if (faces == nullptr) return false;
  const std::unique_ptr<FcFontSet, FontSetFree> heldFaces(faces);
  for (int i = 0; i < faces->nfont; ++i) {
    FcPattern* font = faces->fonts[i];
    FcBool scalable = FcFalse;
    FcChar8* path = nullptr;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) continue;
    int index = 0, spacing = FC_PROPORTIONAL, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcCharSet* charset = nullptr;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetCharSet(font, FC_CHARSET, 0, &charset);
    FaceCandidate face;
    face.file.path = reinterpret_cast<const char*>(path);
    face.file.index = index;
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
      face.families.emplace_back(reinterpret_cast<const char*>(family));
    }
    face.fixed = spacing == FC_MONO || spacing == FC_CHARCELL;
    face.weight = FcWeightToOpenType(weight);
    face.slant = slant == FC_SLANT_ITALIC ? Slant::Italic : slant == FC_SLANT_OBLIQUE ? Slant::Oblique : Slant::Upright;
    face.coversCharSet = CoversWindows1252(charset);
    out->push_back(std::move(face));
  }
  return true;
}

#else  // a web page: the faces it ships, no fontconfig

constexpr const char* kShippedFaces = "/fonts";

// The metric-compatible faces that fontconfig's standard setup binds
// strongly in the place of the platform's standard ones.
std::vector<std::string> StrongSubstitutes(const FontLibrary&, const char* name) {
  static const char* const kSubstitutes[][2] = {
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
      {"Times New Roman", "Liberation Serif"},
  };
  std::vector<std::string> out;
  for (const auto& pair : kSubstitutes) {
    if (strcasecmp(pair[0], name) == 0) out.emplace_back(pair[1]);
  }
  return out;
}

// Every scalable face in the page's font folder, described by FreeType, in
// the order of the files' names; false when the folder cannot be read.
bool ListFaces(const FontLibrary& library, bool, int, bool, std::vector<FaceCandidate>* out) {
  DIR* folder = opendir(kShippedFaces);
  if (folder == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = std::string(kShippedFaces) + "/" + name;
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index) {
      FT_Face face = nullptr;
      const FT_Error error = FT_New_Face(library.freetype, path.c_str(), index, &face);
      ThrowIfOutOfMemory(error);
      if (error != 0) break;
      count = face->num_faces;
      if (FT_IS_SCALABLE(face) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FaceCandidate candidate;
        candidate.file.path = path;
        candidate.file.index = static_cast<int>(index);
        if (face->family_name != nullptr) candidate.families.emplace_back(face->family_name);
        candidate.fixed = FT_IS_FIXED_WIDTH(face);
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        candidate.weight = os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0
                               ? os2->usWeightClass
                               : (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
        const bool oblique = face->style_name != nullptr && std::strstr(face->style_name, "Oblique") != nullptr;
        candidate.slant = !(face->style_flags & FT_STYLE_FLAG_ITALIC) ? Slant::Upright
                          : oblique                                    ? Slant::Oblique
                                                                       : Slant::Italic;
        candidate.coversCharSet = true;
        for (unsigned c = 0x20; c < 0x100 && candidate.coversCharSet; ++c) {
          const uint32_t code = UnicodeOf(static_cast<unsigned char>(c));
          if (!IsControl(code) && FT_Get_Char_Index(face, code) == 0) candidate.coversCharSet = false;
        }
        out->push_back(std::move(candidate));
      }
      FT_Done_Face(face);
    }
  }
  return true;
}

#endif

// The installed face that misses the request least; false when there is none.
bool MapFace(const FontLibrary& library, const FaceRequest& request, FaceFile* found) {
  char name[kMaxFaceName + 1] = {};
  if (request.faceName != nullptr) {
    std::memcpy(name, request.faceName, strnlen(request.faceName, kMaxFaceName));
  }
  const bool named = name[0] != '\0';
  const std::vector<std::string> substitutes =
      named ? StrongSubstitutes(library, name) : std::vector<std::string>{};
  const bool wantsFixed = request.pitch == FIXED_PITCH;
  const int wantedWeight = request.weight == 0 ? FW_NORMAL : static_cast<int>(std::min(request.weight, 1000u));
  const Slant wantedSlant = request.italic ? Slant::Italic : Slant::Upright;

  std::vector<FaceCandidate> faces;
  if (!ListFaces(library, wantsFixed, wantedWeight, request.italic, &faces)) return false;
  bool any = false;
  FaceScore best;
  for (const FaceCandidate& face : faces) {
    FaceScore score;
    if (!face.coversCharSet) score.penalty += kCharSetPenalty;
    if (wantsFixed && !face.fixed) score.penalty += kFixedPitchPenalty;
    if (named && !HasFamily(face, name)) {
      const bool substitute = std::any_of(substitutes.begin(), substitutes.end(),
                                          [&](const std::string& s) { return HasFamily(face, s); });
      score.penalty += substitute ? kSubstituteNamePenalty : kFaceNamePenalty;
    }
    if (request.family != FF_DONTCARE) {
      const unsigned family = FaceFamily(library.freetype, face.file.path.c_str(), face.file.index, face.fixed);
      if (family == FF_DONTCARE) score.penalty += kFamilyUnknownPenalty;
      else if (family != request.family) score.penalty += kFamilyPenalty;
    }
    if (request.pitch == VARIABLE_PITCH && face.fixed) score.penalty += kVariablePitchPenalty;
    score.weight = std::abs(face.weight - wantedWeight);
    score.slant = face.slant == wantedSlant ? 0 : (request.italic && face.slant == Slant::Oblique ? 1 : 2);

    // the first of equal faces in the listing's order stays
    if (!any || score < best) {
      any = true;
      best = score;
      *found = face.file;
    }
  }
  return any;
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

// Why no face was found: most often there is no font at all.
std::string NoMatchReason(const FontLibrary& library) {
#ifdef __EMSCRIPTEN__
  (void)library;
  return std::string("the page ships no usable font face in ") + kShippedFaces;
#else
  FcFontSet* fonts = FcConfigGetFonts(library.config, FcSetSystem);
  if (fonts == nullptr || fonts->nfont == 0) {
    return "fontconfig lists no fonts at all (install a font package such as fonts-liberation, "
           "or check FONTCONFIG_FILE)";
  }
  return "no installed scalable font matches it";
#endif
}

HRESULT LoadFace(const FontLibrary& library, const FaceRequest& request, GlyphCache* cache,
                 std::string* why) {
  FaceFile file;
  if (!MapFace(library, request, &file)) {
    *why = NoMatchReason(library);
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
    ReportFaceFailure(request, "fontconfig or FreeType could not be set up");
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

// ---------------------------------------------------------------------------
// Drawing

int DrawGlyphText(GlyphCache& cache, TextLayout* layout, internal::GlyphRun* run, const char* text, int count,
                  RECT* rect, DWORD format, D3DCOLOR color) {
  size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  // no text: nothing drawn or measured, the rectangle left as it was (as
  // D3DX on Wine does; the platform documents nothing else)
  if (length == 0) return 0;
  LayOutText(cache, text, length, *rect, format, layout);
  if (format & DT_CALCRECT) {
    rect->left = static_cast<LONG>(std::clamp<int64_t>(layout->left, INT32_MIN, INT32_MAX));
    rect->top = static_cast<LONG>(std::clamp<int64_t>(layout->top, INT32_MIN, INT32_MAX));
    rect->right = static_cast<LONG>(std::clamp<int64_t>(layout->right, INT32_MIN, INT32_MAX));
    rect->bottom = static_cast<LONG>(std::clamp<int64_t>(layout->bottom, INT32_MIN, INT32_MAX));
    return layout->result;
  }

  if (run == nullptr || (color >> 24) == 0) return layout->result;
  run->color = color;
  run->clipped = !(format & DT_NOCLIP);
  run->left = rect->left, run->top = rect->top, run->right = rect->right, run->bottom = rect->bottom;
  for (const PlacedGlyph& placed : layout->glyphs) {
    const Glyph& glyph = cache.glyphs[placed.c];  // rendered while laying out
    if (glyph.rows > 0) {
      run->glyphs.push_back({placed.x + glyph.left, placed.top + cache.ascent - glyph.top, glyph.width, glyph.rows,
                             cache.coverage.data() + glyph.offset});
    }
  }
  return layout->result;
}

}  // namespace standin::fonts

// The faces a web page ships in /fonts, for the font mapper (font_mapper.h):
// there is no fontconfig in a page, so each file is described by FreeType
// itself, in the order of the files' names, and the substitutes are the
// metric-compatible faces fontconfig's standard setup binds strongly.
// Depends on: FreeType, the page's /fonts folder.
#include "d3dx9/font_mapper.h"

#include FT_TRUETYPE_TABLES_H

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "d3dx9/font_charset.h"

namespace standin::fonts {
namespace {

constexpr const char* kShippedFaces = "/fonts";

}  // namespace

void PrepareFaceListing() {}  // nothing is loaded ahead of a font
// the folder is read afresh for each font
bool OpenFaceListing(bool* loadedAhead) {
  *loadedAhead = false;
  return true;
}
void CloseFaceListing() {}

std::vector<std::string> StrongSubstitutes(const char* name) {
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

bool ListFaces(FT_Library freetype, bool, int, bool, std::vector<FaceCandidate>* out) {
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
      const FT_Error error = FT_New_Face(freetype, path.c_str(), index, &face);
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
        candidate.coversCharSet =
            CoversWindows1252([&](uint32_t code) { return FT_Get_Char_Index(face, code) != 0; });
        out->push_back(std::move(candidate));
      }
      FT_Done_Face(face);
    }
  }
  return true;
}

std::string NoFaceReason() { return std::string("the page ships no usable font face in ") + kShippedFaces; }

}  // namespace standin::fonts

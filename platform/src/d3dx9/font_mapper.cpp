// The platform's font mapper over the faces a listing gives (font_mapper.h):
// each scalable face gets the mapper's penalty for every way it misses the
// request, in its order (character set, pitch, face name, family, then
// weight and slant), and the lowest wins. The pitch outweighs the name, so
// "Arial" with FIXED_PITCH gets a fixed-pitch face (Liberation Mono, which
// stands for Courier New), while "Arial" with any other pitch gets
// Liberation Sans, the face fontconfig names as its metric-compatible
// substitute.
// Left out: bitmap faces and so the output precision and the bitmap height
// penalties; character sets other than Windows-1252.
// Depends on: a face listing (font_faces_*.cpp), FreeType for the faces'
// PANOSE families.
#include "d3dx9/font_mapper.h"

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace standin::fonts {
namespace {

// The platform's published penalties for the ways a face misses a request,
// highest first. Weight and then slant decide between faces left equal, and
// after them the listing's order (font_mapper.h), so that a standard
// installation's choice holds when the name decides nothing.
constexpr int kCharSetPenalty = 65000;        // the face lacks the character set
constexpr int kFixedPitchPenalty = 15000;     // fixed pitch asked for, the face proportional
constexpr int kFaceNamePenalty = 10000;       // a name asked for, the face neither it nor its substitute
constexpr int kFamilyPenalty = 9000;          // the face of another family
constexpr int kFamilyUnknownPenalty = 8000;   // the face of no known family
constexpr int kSubstituteNamePenalty = 500;   // the face a substitute for the name asked for
constexpr int kVariablePitchPenalty = 350;    // variable pitch asked for, the face fixed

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

}  // namespace

bool MapFace(FT_Library freetype, const FaceRequest& request, FaceFile* found) {
  char name[kMaxFaceName + 1] = {};
  if (request.faceName != nullptr) {
    std::memcpy(name, request.faceName, strnlen(request.faceName, kMaxFaceName));
  }
  const bool named = name[0] != '\0';
  const std::vector<std::string> substitutes = named ? StrongSubstitutes(name) : std::vector<std::string>{};
  const bool wantsFixed = request.pitch == FIXED_PITCH;
  const int wantedWeight = request.weight == 0 ? FW_NORMAL : static_cast<int>(std::min(request.weight, 1000u));
  const Slant wantedSlant = request.italic ? Slant::Italic : Slant::Upright;

  std::vector<FaceCandidate> faces;
  if (!ListFaces(freetype, wantsFixed, wantedWeight, request.italic, &faces)) return false;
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
      const unsigned family = FaceFamily(freetype, face.file.path.c_str(), face.file.index, face.fixed);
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

}  // namespace standin::fonts

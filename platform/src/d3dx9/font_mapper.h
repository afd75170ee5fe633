// The font mapper and the faces it chooses among. The mapper
// (font_mapper.cpp) scores every face a listing gives; the build links one
// listing: fontconfig's installed faces (font_faces_fontconfig.cpp) or, in
// a web page, the faces the page ships (font_faces_shipped.cpp). Nothing
// outside platform/src/d3dx9/ includes this.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>
#include <string>
#include <vector>

#include "d3dx9/font_face.h"

namespace standin::fonts {

// Where a face is: its file and its index in the file.
struct FaceFile {
  std::string path;
  int index = 0;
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

// The installed face that misses the request least; false when there is none
// (or the listing could not be read).
bool MapFace(FT_Library freetype, const FaceRequest& request, FaceFile* found);

// Throws std::bad_alloc for a FreeType error that says memory ran out, so
// that the font fails as running out of memory does rather than as a face
// that cannot be used (and no other face is taken in its place).
inline void ThrowIfOutOfMemory(FT_Error error) {
  if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
}

// ---------------------------------------------------------------------------
// A face listing: one of the two files gives these.

// Sets up what the listing reads (fontconfig's setup), with the first font,
// taking what PrepareFaceListing started loading ahead on a thread (and
// saying so in `loadedAhead`; PrepareFaceListing does nothing while a font
// holds the setup); false when it cannot. CloseFaceListing frees it with
// the last font.
void PrepareFaceListing();
bool OpenFaceListing(bool* loadedAhead);
void CloseFaceListing();
// Every scalable face, in the order that decides between faces the mapper
// leaves equal: fontconfig's for the platform's standard face of the pitch
// asked for, or the shipped files' names. False when none can be listed.
bool ListFaces(FT_Library freetype, bool wantsFixed, int wantedWeight, bool italic,
               std::vector<FaceCandidate>* out);
// The families put in a name's place with a strong binding (the
// metric-compatible faces: Liberation Sans for Arial, Liberation Mono for
// Courier New); mere fallbacks are not among them.
std::vector<std::string> StrongSubstitutes(const char* name);
// Why no face was found, for the line the glyph cache writes.
std::string NoFaceReason();

}  // namespace standin::fonts

// The faces fontconfig knows, for the font mapper (font_mapper.h): its
// setup, loaded with the first font (or ahead of it on a thread, as the
// program starts: PrepareFaceListing) and freed with the last (FcFini
// included: fontconfig keeps global caches that only it frees, and nothing
// else in the process uses fontconfig), every scalable face it lists in its
// order for the platform's standard face of the pitch asked for, and the
// substitutes its setup binds strongly.
// Depends on: fontconfig, POSIX threads.
#include "d3dx9/font_mapper.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <memory>
#include <new>

#include "d3dx9/font_charset.h"

namespace standin::fonts {
namespace {

FcConfig*& Config() {
  static FcConfig* config = nullptr;
  return config;
}

// fontconfig's objects, freed on every path, running out of memory included
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// fontconfig's setup as FcInitLoadConfigAndFonts makes it, without what that
// reads besides: the rule files of the template folder that the setup does
// not enable, parsed there only for their descriptions (about 40 % of its
// time here). The files the setup names (FONTCONFIG_FILE, or fonts.conf and
// its includes) are read alike, so the rules and fonts are the same. Null
// when there is no such file or it names no cache folder, and when it
// cannot be parsed (its errors are then said twice): for those fontconfig's
// own start brings a fallback setup or a default cache folder.
FcConfig* LoadConfigAndFonts() {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  FcChar8* file = FcConfigGetFilename(config, nullptr);
  bool usable = file != nullptr && FcConfigParseAndLoad(config, nullptr, FcTrue) != FcFalse;
  if (file != nullptr) FcStrFree(file);
  if (usable) {
    FcStrList* caches = FcConfigGetCacheDirs(config);
    usable = caches != nullptr && FcStrListNext(caches) != nullptr;
    if (caches != nullptr) FcStrListDone(caches);
  }
  if (usable && FcConfigBuildFonts(config)) return config;
  FcConfigDestroy(config);
  return nullptr;
}

// The setup as the first font loads it, fontconfig's own start where the
// cheaper load gives none.
FcConfig* LoadSetup() {
  FcConfig* config = LoadConfigAndFonts();
  return config != nullptr ? config : FcInitLoadConfigAndFonts();
}

// A setup loaded ahead (PrepareFaceListing) on a thread of the C library's
// own (nothing of C++'s allocations, which the allocation tests count), for
// the first font to take; freed at exit when none did.
struct Prepared {
  pthread_t thread{};
  bool started = false;
  FcConfig* config = nullptr;  // the thread's, until it is joined

  FcConfig* Take() {
    pthread_join(thread, nullptr);
    started = false;
    FcConfig* taken = config;
    config = nullptr;
    return taken;
  }
  ~Prepared() {
    if (!started) return;
    if (FcConfig* left = Take()) FcConfigDestroy(left);
    FcFini();
  }
};

Prepared& ThePrepared() {
  static Prepared prepared;
  return prepared;
}

void* LoadPrepared(void* prepared) {
  static_cast<Prepared*>(prepared)->config = LoadSetup();
  return nullptr;
}

}  // namespace

void PrepareFaceListing() {
  Prepared& prepared = ThePrepared();
  if (prepared.started || Config() != nullptr) return;
  prepared.started = pthread_create(&prepared.thread, nullptr, LoadPrepared, &prepared) == 0;
}

bool OpenFaceListing(bool* loadedAhead) {
  Prepared& prepared = ThePrepared();
  *loadedAhead = prepared.started;
  Config() = prepared.started ? prepared.Take() : LoadSetup();
  if (Config() != nullptr) return true;
  FcFini();
  return false;
}

void CloseFaceListing() {
  if (Config() != nullptr) FcConfigDestroy(Config());
  Config() = nullptr;
  FcFini();
}

std::vector<std::string> StrongSubstitutes(const char* name) {
  std::vector<std::string> out;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) throw std::bad_alloc();
  const std::unique_ptr<FcPattern, PatternFree> held(pattern);
  // fontconfig fails these only when its memory runs out
  if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name)) ||
      !FcConfigSubstitute(Config(), pattern, FcMatchPattern)) {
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

bool ListFaces(FT_Library, bool wantsFixed, int wantedWeight, bool italic, std::vector<FaceCandidate>* out) {
  FcConfig* config = Config();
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
    face.coversCharSet = charset != nullptr && CoversWindows1252([&](uint32_t code) {
                           return FcCharSetHasChar(charset, code) != FcFalse;
                         });
    out->push_back(std::move(face));
  }
  return true;
}

std::string NoFaceReason() {
  FcFontSet* fonts = FcConfigGetFonts(Config(), FcSetSystem);
  if (fonts == nullptr || fonts->nfont == 0) {
    return "fontconfig lists no fonts at all (install a font package such as fonts-liberation, "
           "or check FONTCONFIG_FILE)";
  }
  return "no installed scalable font matches it";
}

}  // namespace standin::fonts

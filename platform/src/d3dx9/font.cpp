// D3DX fonts: D3DXCreateFontA and ID3DXFont drawn without a sprite.
//
// Provided: logical-font creation (height, weight, italic, pitch and family,
// face name; font_mapper.cpp says how a face is chosen, font_face.cpp how it
// is sized and rendered, and what each leaves out),
// reference counting with a reference on the device, DrawTextA laying the
// text out by its DT_ formats (font_layout.cpp) and handing the font's
// cached glyphs to the device as a run it records among its draws and
// blends into the back buffer by coverage times the colour's alpha, inside
// the viewport, through the device's depth test and writes with the glyphs
// at depth 0 (the states the font's own sprite would set are none of those).
// Drawing never touches the device's states, so the blend state, fill mode
// and texture stages stay as they were.
// The chosen face can be asked for: GetTextMetricsA (the cell, its ascent and
// descent, the widths, the weight asked for and the pitch; the rest 0) and
// GetDC, a device context of the font's own that GetTextFaceA names the face
// of (nothing else takes that context).
// Fonts made with the same request while one of them lives share its face
// and glyphs: the overlay's three identical fonts look their face up and
// render their glyphs once. The last of them frees them.
// Left out: sprites (a sprite given is ignored and the text drawn the same
// way), everything wide-character, preloading, glyph data.
// Depends on: the device's glyph runs (internal.h), the glyph cache
// (font_face.h), the layout (font_layout.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "d3dx9.h"
#include "d3dx9/font_face.h"
#include "d3dx9/font_layout.h"
#include "internal.h"
#include "standin/device_testing.h"
#include "standin/testing.h"

namespace {

// A larger cell would cache hundreds of megabytes of glyphs for one font.
constexpr int kMaxCellHeight = 512;

class Font;

// The device contexts of the live fonts, so that GetTextFaceA knows its own.
std::set<const void*>& FontContexts() {
  static std::set<const void*> contexts;
  return contexts;
}

struct FontContext {
  const Font* font;
};

using SharedGlyphs = std::shared_ptr<standin::fonts::GlyphCache>;

// What makes two requests the same font: every field the face lookup and the
// rendering read.
using RequestKey = std::tuple<int, unsigned, bool, unsigned, unsigned, bool, std::string>;

RequestKey KeyOf(const standin::fonts::FaceRequest& r) {
  return {r.height, r.weight, r.italic, r.pitch, r.family, r.faceName != nullptr,
          r.faceName != nullptr ? std::string(r.faceName) : std::string()};
}

// The glyphs of the live fonts by request.
std::map<RequestKey, std::weak_ptr<standin::fonts::GlyphCache>>& LiveGlyphs() {
  static std::map<RequestKey, std::weak_ptr<standin::fonts::GlyphCache>> live;
  return live;
}

// The glyphs for `request`: a live font's, or newly loaded; null with the
// failure in `result`.
SharedGlyphs GlyphsFor(const standin::fonts::FaceRequest& request, HRESULT* result) {
  auto& live = LiveGlyphs();
  std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
  const RequestKey key = KeyOf(request);
  auto found = live.find(key);
  if (found != live.end()) {
    *result = S_OK;
    return found->second.lock();
  }
  standin::fonts::GlyphCache loaded;
  *result = standin::fonts::LoadGlyphCache(request, &loaded);
  if (FAILED(*result)) return nullptr;
  auto* owned = new (std::nothrow) standin::fonts::GlyphCache;
  if (owned == nullptr) {
    standin::internal::NoteOutOfMemory();
    standin::fonts::ReleaseGlyphCache(&loaded);
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  *owned = std::move(loaded);
  loaded.holdsLibrary = false;  // the reference and the face moved with the glyphs
  loaded.face = nullptr;
  SharedGlyphs glyphs;
  try {
    glyphs = SharedGlyphs(owned, [](standin::fonts::GlyphCache* last) {
      standin::fonts::ReleaseGlyphCache(last);
      delete last;
    });
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // (the deleter has run)
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  try {
    live[key] = glyphs;
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // not shared, still usable
  }
  return glyphs;
}

// Lays out `count` characters (negative: up to the terminating zero) in the
// rectangle into `layout` (the font's, reused from draw to draw) and,
// unless DT_CALCRECT is given or `run` is null, adds them to `run` in
// `color` (the glyphs' coverage there is the cache's, valid until it renders
// another character); DT_CALCRECT sets the rectangle to the text's extent
// instead. Returns what LayOutText gives (0 for no characters).
int DrawGlyphText(standin::fonts::GlyphCache& cache, standin::fonts::TextLayout* layout,
                  standin::internal::GlyphRun* run, const char* text, int count, RECT* rect, DWORD format,
                  D3DCOLOR color) {
  size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  // no text: nothing drawn or measured, the rectangle left as it was (as
  // D3DX on Wine does; the platform documents nothing else)
  if (length == 0) return 0;
  standin::fonts::LayOutText(cache, text, length, *rect, format, layout);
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
  for (const standin::fonts::PlacedGlyph& placed : layout->glyphs) {
    const standin::fonts::Glyph& glyph = cache.glyphs[placed.c];  // rendered while laying out
    if (glyph.rows > 0) {
      run->glyphs.push_back({placed.x + glyph.left, placed.top + cache.ascent - glyph.top, glyph.width, glyph.rows,
                             cache.coverage.data() + glyph.offset});
    }
  }
  return layout->result;
}

class Font final : public ID3DXFont {
 public:
  Font(IDirect3DDevice9* device, SharedGlyphs glyphs, UINT weight, bool italic)
      : device_(device), glyphs_(std::move(glyphs)), cache_(*glyphs_), weight_(weight), italic_(italic) {
    FontContexts().insert(&context_);  // first: it may throw, and then nothing is held
    device_->AddRef();
    standin::CountCreated(standin::Kind::Font);
  }

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }

  INT DrawTextA(LPD3DXSPRITE, LPCSTR text, INT count, LPRECT rect, DWORD format,
                D3DCOLOR color) override {
    if (text == nullptr || rect == nullptr) return 0;
    try {
      if (format & DT_CALCRECT) {
        return DrawGlyphText(cache_, &layout_, nullptr, text, count, rect, format, color);
      }
      run_.glyphs.clear();
      const int height = DrawGlyphText(cache_, &layout_, &run_, text, count, rect, format, color);
      if (!standin::internal::DeviceDrawGlyphs(device_, run_)) return 0;
      return height;
    } catch (const std::bad_alloc&) {
      standin::internal::NoteOutOfMemory();
      return 0;  // no room to render a character: nothing drawn
    }
  }

  BOOL GetTextMetricsA(TEXTMETRICA* metrics) override try {
    if (metrics == nullptr) return FALSE;
    // the widest character is known once every one is rendered
    LONG widest = 0;
    for (unsigned c = 0; c < 256; ++c) {
      widest = std::max(widest, static_cast<LONG>(standin::fonts::GlyphOf(cache_, static_cast<unsigned char>(c)).advance));
    }
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = cache_.cellHeight();
    metrics->tmAscent = cache_.ascent;
    metrics->tmDescent = cache_.descent;
    metrics->tmAveCharWidth = cache_.glyphs[static_cast<unsigned char>('x')].advance;
    metrics->tmMaxCharWidth = widest;
    metrics->tmWeight = static_cast<LONG>(weight_ == 0 ? FW_NORMAL : weight_);
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFF;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
    metrics->tmItalic = italic_ ? 1 : 0;
    metrics->tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | (cache_.fixedPitch ? 0 : TMPF_FIXED_PITCH);
    metrics->tmCharSet = ANSI_CHARSET;
    return TRUE;
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    return FALSE;
  }

  HDC GetDC() override { return reinterpret_cast<HDC>(&context_); }

  const standin::fonts::GlyphCache& cache() const { return cache_; }

 private:
  ~Font() override {
    FontContexts().erase(&context_);
    device_->Release();
    standin::CountDestroyed(standin::Kind::Font);
  }

  ULONG references_ = 1;
  IDirect3DDevice9* device_;
  SharedGlyphs glyphs_;
  standin::fonts::GlyphCache& cache_;
  UINT weight_;
  bool italic_;
  FontContext context_{this};
  standin::fonts::TextLayout layout_;  // reused from draw to draw, as the run is
  standin::internal::GlyphRun run_;     // reused from draw to draw
};

}  // namespace

int WINAPI GetTextFaceA(HDC dc, int count, LPSTR faceName) {
  if (dc == nullptr || FontContexts().count(dc) == 0) return 0;
  const std::string& face = reinterpret_cast<const FontContext*>(dc)->font->cache().family;
  const int length = static_cast<int>(face.size());
  if (faceName == nullptr) return length + 1;
  if (count <= 0) return 0;
  const int copied = std::min(length, count - 1);
  std::memcpy(faceName, face.data(), static_cast<size_t>(copied));
  faceName[copied] = '\0';
  return copied + 1;
}

HRESULT WINAPI D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT /*width*/, UINT weight,
                               UINT /*mipLevels*/, BOOL italic, DWORD /*charSet*/,
                               DWORD /*outputPrecision*/, DWORD /*quality*/, DWORD pitchAndFamily,
                               LPCSTR faceName, LPD3DXFONT* font) try {
  if (standin::ShouldFail(standin::Op::CreateFont)) return E_OUTOFMEMORY;
  if (device == nullptr || font == nullptr) return D3DERR_INVALIDCALL;
  if (height > kMaxCellHeight || height < -kMaxCellHeight) return D3DERR_INVALIDCALL;

  standin::fonts::FaceRequest request;
  request.height = height;
  request.weight = weight;
  request.italic = italic != FALSE;
  request.pitch = pitchAndFamily & 0x3;
  request.family = pitchAndFamily & 0xF0;
  request.faceName = faceName;

  HRESULT result = S_OK;
  SharedGlyphs glyphs = GlyphsFor(request, &result);
  if (glyphs == nullptr) return result;
  Font* made = new (std::nothrow) Font(device, std::move(glyphs), weight, request.italic);
  if (made == nullptr) {
    standin::internal::NoteOutOfMemory();
    return E_OUTOFMEMORY;
  }
  *font = made;
  return D3D_OK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return E_OUTOFMEMORY;
}

namespace standin {

bool DescribeFont(ID3DXFont* font, FontFace* face) {
  if (font == nullptr || face == nullptr) return false;
  const fonts::GlyphCache& cache = static_cast<Font*>(font)->cache();
  face->family = cache.family;
  face->file = cache.file;
  face->ascent = cache.ascent;
  face->descent = cache.descent;
  face->fixedPitch = cache.fixedPitch;
  face->setupLoadedAhead = cache.setupLoadedAhead;
  return true;
}

}  // namespace standin

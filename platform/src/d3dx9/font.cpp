// D3DX fonts: D3DXCreateFontA and ID3DXFont drawn without a sprite.
//
// Provided: logical-font creation (height, weight, italic, pitch and family,
// face name; see font_face.cpp for how a face is chosen and what is left out),
// reference counting with a reference on the device, DrawTextA blending the
// font's cached glyphs straight into the device's back buffer by coverage
// times the colour's alpha. Drawing never touches the device's states, so
// the blend state, fill mode and texture stages stay as they were.
// The chosen face can be asked for: GetTextMetricsA (the cell, its ascent and
// descent, the widths, the weight asked for and the pitch; the rest 0) and
// GetDC, a device context of the font's own that GetTextFaceA names the face
// of (nothing else takes that context).
// Left out: sprites (a sprite given is ignored and the text drawn the same
// way), everything wide-character, preloading, glyph data.
// Depends on: the device's back buffer (internal.h), font_face.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "d3dx9.h"
#include "d3dx9/font_face.h"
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

class Font final : public ID3DXFont {
 public:
  Font(IDirect3DDevice9* device, standin::fonts::GlyphCache&& cache, UINT weight, bool italic)
      : device_(device), cache_(std::move(cache)), weight_(weight), italic_(italic) {
    cache.holdsLibrary = false;  // the reference moved with the glyphs
    device_->AddRef();
    FontContexts().insert(&context_);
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
    standin::internal::ColorBuffer target;
    bool measureOnly = (format & DT_CALCRECT) != 0;
    if (!measureOnly && !standin::internal::DeviceBackBuffer(device_, &target)) return 0;
    return standin::fonts::DrawGlyphText(cache_, measureOnly ? nullptr : &target, text, count, rect,
                                         format, color);
  }

  BOOL GetTextMetricsA(TEXTMETRICA* metrics) override {
    if (metrics == nullptr) return FALSE;
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = cache_.cellHeight();
    metrics->tmAscent = cache_.ascent;
    metrics->tmDescent = cache_.descent;
    metrics->tmAveCharWidth = cache_.glyphs[static_cast<unsigned char>('x')].advance;
    for (const standin::fonts::Glyph& glyph : cache_.glyphs) {
      metrics->tmMaxCharWidth = std::max(metrics->tmMaxCharWidth, static_cast<LONG>(glyph.advance));
    }
    metrics->tmWeight = static_cast<LONG>(weight_ == 0 ? FW_NORMAL : weight_);
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFF;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
    metrics->tmItalic = italic_ ? 1 : 0;
    metrics->tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | (cache_.fixedPitch ? 0 : TMPF_FIXED_PITCH);
    metrics->tmCharSet = ANSI_CHARSET;
    return TRUE;
  }

  HDC GetDC() override { return reinterpret_cast<HDC>(&context_); }

  const standin::fonts::GlyphCache& cache() const { return cache_; }

 private:
  ~Font() override {
    FontContexts().erase(&context_);
    standin::fonts::ReleaseGlyphCache(&cache_);
    device_->Release();
    standin::CountDestroyed(standin::Kind::Font);
  }

  ULONG references_ = 1;
  IDirect3DDevice9* device_;
  standin::fonts::GlyphCache cache_;
  UINT weight_;
  bool italic_;
  FontContext context_{this};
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

  standin::fonts::GlyphCache cache;
  HRESULT result = standin::fonts::LoadGlyphCache(request, &cache);
  if (FAILED(result)) return result;
  Font* made = new (std::nothrow) Font(device, std::move(cache), weight, request.italic);
  if (made == nullptr) {
    standin::fonts::ReleaseGlyphCache(&cache);
    return E_OUTOFMEMORY;
  }
  *font = made;
  return D3D_OK;
} catch (const std::bad_alloc&) {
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
  return true;
}

}  // namespace standin

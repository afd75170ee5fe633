// The Direct3D 9 object and the software device's objects and state: creation
// with the real call's argument checks, reference counting, render, texture
// stage, transform, light and material state with the real defaults, the
// viewport, scenes, Clear and Present (paced to the display's refresh).
//
// Left out: full-screen devices, multisampling, depth formats other than D16,
// stencil, textures (none can be made; SetTexture keeps a reference to what it
// is given but nothing samples it), device reset.
// Depends on: the window layer through internal.h (client size, present,
// display mode), the layout codes (vertex_layout.h), the drawing pipeline in
// device_pipeline.cpp.
//
// Choices where the platform leaves room:
// - The unused X byte of the back buffer is kept at 0xFF, so a pixel reads
//   back as an opaque ARGB colour.
// - Clear without rectangles clears the viewport (as the real device), and a
//   depth outside 0..1 or NaN is refused.
// - A refused or failed creation leaves the out pointer null.
// - Paced presents: at most one per refresh period of the display, sleeping
//   (never spinning) only for what is left of the period since the last one,
//   so a present after a pause, and the very first, go out at once. The
//   frame is drawn before the sleep, not after it.
// - One way to present: the device draws in the pixels its window lends (a
//   memory window's frame; a display window's surface where it is X8R8G8B8
//   of the back buffer's size), so a present copies nothing and the back
//   buffer holds the frame just shown, whatever the swap effect; only where
//   the window lends nothing (another format or size, another device
//   drawing there) does it draw in a buffer of its own, which presents copy.
//   Should the window let its pixels go, what was drawn moves into a buffer
//   of the device's own and presents copy from then on; when memory runs
//   out for that buffer, the device keeps no back buffer: it draws nothing
//   more, reads back nothing and its presents fail with E_OUTOFMEMORY. A
//   frame taken out of a memory window (TakePresentedFrame) takes the
//   pixels with it, and the device is left with no back buffer the same way.
// - A frame presented after any allocation of the stand-in (or of the
//   libraries it calls) found no memory since the last present is marked
//   incomplete (Frame::complete), as the calls that failed may have been
//   ones the program does not check.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <thread>

#include "d3d9/device_impl.h"
#include "d3d9/span_kernels.h"
#include "internal.h"
#include "standin/device_testing.h"
#include "standin/testing.h"

namespace standin::device {

// ---------------------------------------------------------------------------
// The Direct3D object
class Direct3D final : public IDirect3D9 {
 public:
  Direct3D() { CountCreated(Kind::Direct3D); }
  ~Direct3D() override { CountDestroyed(Kind::Direct3D); }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (ShouldFail(Op::GetAdapterDisplayMode)) return D3DERR_NOTAVAILABLE;
    if (adapter != D3DADAPTER_DEFAULT || !mode) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE current{};
    if (!internal::CurrentDisplayMode(&current)) return D3DERR_NOTAVAILABLE;
    *mode = current;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** returned) override;

 private:
  ULONG refs_ = 1;
};

namespace {

constexpr int kLargestSurface = 8192;

// Thrown by the device's constructor when its back buffer or depth buffer
// finds no memory, apart from the rest of what a device holds.
struct BuffersOutOfMemory : std::bad_alloc {};

// Devices alive now, so that the internal seams accept only devices of ours.
std::set<const IDirect3DDevice9*>& LiveDevices() {
  static std::set<const IDirect3DDevice9*> devices;
  return devices;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

bool IsOneVertexProcessing(DWORD flags) {
  const DWORD kinds = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
  return kinds == D3DCREATE_SOFTWARE_VERTEXPROCESSING ||
         kinds == D3DCREATE_HARDWARE_VERTEXPROCESSING || kinds == D3DCREATE_MIXED_VERTEXPROCESSING;
}

// How devices made from now on split their raster.
struct RasterOptions {
  int threads = 0;   // 0: one per processor
  int tileSize = 0;  // 0: the raster's default
};

RasterOptions& TheRasterOptions() {
  static RasterOptions options;
  return options;
}

// The clock of paced presents; tests put their own in.
struct PresentClock {
  std::function<PresentTime()> now;
  std::function<void(PresentTime)> waitUntil;
};
PresentClock& ThePresentClock() {
  static PresentClock clock;
  return clock;
}

bool IsFinite(const D3DCOLORVALUE& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

}  // namespace

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** returned) {
  if (returned) *returned = nullptr;
  if (ShouldFail(Op::CreateDevice)) return D3DERR_NOTAVAILABLE;
  if (!returned || !params || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
  if (!IsOneVertexProcessing(behaviorFlags)) return D3DERR_INVALIDCALL;

  // the device window draws; the focus window serves when none is given
  HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  int clientWidth = 0, clientHeight = 0;
  if (!window || !internal::WindowClientSize(window, &clientWidth, &clientHeight)) {
    return D3DERR_INVALIDCALL;
  }
  if (focusWindow && focusWindow != window) {
    int w = 0, h = 0;
    if (!internal::WindowClientSize(focusWindow, &w, &h)) return D3DERR_INVALIDCALL;
  }

  if (!params->Windowed) return D3DERR_NOTAVAILABLE;
  if (params->BackBufferCount > 3) return D3DERR_INVALIDCALL;
  if (params->SwapEffect < D3DSWAPEFFECT_DISCARD || params->SwapEffect > D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  if (params->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  const UINT interval = params->PresentationInterval;
  if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
      interval != D3DPRESENT_INTERVAL_IMMEDIATE) {
    return D3DERR_INVALIDCALL;
  }

  D3DDISPLAYMODE display{};
  if (!internal::CurrentDisplayMode(&display)) return D3DERR_NOTAVAILABLE;
  D3DFORMAT format = params->BackBufferFormat;
  if (format == D3DFMT_UNKNOWN) format = display.Format;
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) return D3DERR_NOTAVAILABLE;
  if (params->EnableAutoDepthStencil && params->AutoDepthStencilFormat != D3DFMT_D16) {
    return D3DERR_NOTAVAILABLE;
  }

  // windowed with a zero size: the client area decides (at least one pixel)
  UINT width = params->BackBufferWidth ? params->BackBufferWidth : std::max(clientWidth, 1);
  UINT height = params->BackBufferHeight ? params->BackBufferHeight : std::max(clientHeight, 1);
  if (width > kLargestSurface || height > kLargestSurface) return D3DERR_INVALIDCALL;

  // a display whose pixels the window layer cannot write (8-bit palette
  // displays) would show nothing for ever: no device rather than a black window
  if (!internal::WindowCanShowFrames(window)) return D3DERR_NOTAVAILABLE;

  // the real call writes back what it chose
  params->BackBufferWidth = width;
  params->BackBufferHeight = height;
  params->BackBufferFormat = format;
  if (params->BackBufferCount == 0) params->BackBufferCount = 1;

  Device* device = nullptr;
  try {
    device = new Device(this, window, *params);
  } catch (const BuffersOutOfMemory&) {
    standin::internal::NoteOutOfMemory();
    // the report says only that no device was made: one line says why
    const double bytes = static_cast<double>(width) * height *
                         (sizeof(uint32_t) + (params->EnableAutoDepthStencil ? sizeof(uint16_t) : 0));
    const bool large = bytes >= 1024.0 * 1024.0;
    std::fprintf(stderr, "%s: cannot create the device: out of memory for its %ux%u back buffer%s (%.0f %s)\n",
                 program_invocation_short_name, width, height,
                 params->EnableAutoDepthStencil ? " and depth buffer" : "",
                 std::ceil(bytes / (large ? 1024.0 * 1024.0 : 1024.0)), large ? "MiB" : "KiB");
    std::fflush(stderr);
    return D3DERR_OUTOFVIDEOMEMORY;
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    std::fprintf(stderr, "%s: cannot create the device: out of memory for its command list and raster\n",
                 program_invocation_short_name);
    std::fflush(stderr);
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *returned = device;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// The device: objects and state
Device::Device(Direct3D* direct3d, HWND window, const D3DPRESENT_PARAMETERS& params)
    : direct3d_(direct3d),
      window_(window),
      params_(params),
      width_(static_cast<int>(params.BackBufferWidth)),
      height_(static_cast<int>(params.BackBufferHeight)),
      commands_(width_, height_, TheRasterOptions().threads, TheRasterOptions().tileSize) {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  try {
    if (params.EnableAutoDepthStencil) depth_.assign(pixels, 0xFFFF);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    throw BuffersOutOfMemory();
  }
  // the back buffer: the window's pixels where it lends them, so frames are
  // drawn where they are shown, else a buffer of the device's own; either
  // starts black
  windowPixels_ = internal::BorrowWindowPixels(window_, width_, height_, this, &Device::WindowPixelsGone);
  try {
    if (windowPixels_) {
      std::fill(windowPixels_, windowPixels_ + pixels, 0xFF000000u);
    } else {
      try {
        color_.assign(pixels, 0xFF000000u);
      } catch (const std::bad_alloc&) {
        standin::internal::NoteOutOfMemory();
        throw BuffersOutOfMemory();
      }
    }
    // the last step that can throw: past it the device holds a reference,
    // which only its destructor gives back
    LiveDevices().insert(this);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    if (windowPixels_) internal::ReturnWindowPixels(window_, this);
    throw;
  }

  viewport_ = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
  MapViewport();

  // render states: the real defaults
  DWORD* rs = renderStates_;
  rs[D3DRS_ZENABLE] = params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_ALPHATESTENABLE] = FALSE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHABLENDENABLE] = FALSE;
  rs[D3DRS_SPECULARENABLE] = FALSE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_AMBIENT] = 0;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_NORMALIZENORMALS] = FALSE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;

  // texture stages: stage 0 modulates texture and diffuse, the rest are off
  for (int stage = 0; stage < kTextureStages; ++stage) {
    DWORD* ts = stageStates_[stage];
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  }

  view_ = projection_ = Identity();
  for (D3DMATRIX& m : world_) m = Identity();
  for (D3DMATRIX& m : textureTransforms_) m = Identity();

  BindTarget();

  direct3d_->AddRef();
  CountCreated(Kind::Device);
}

Device::~Device() {
  // (a part of the frame drawn on the workers may still be writing the pixels)
  commands_.WaitForDrawing();
  if (windowPixels_) internal::ReturnWindowPixels(window_, this);
  for (IDirect3DBaseTexture9*& texture : textures_) {
    if (texture) texture->Release();
    texture = nullptr;
  }
  LiveDevices().erase(this);
  CountDestroyed(Kind::Device);
  direct3d_->Release();
}

void Device::WindowPixelsGone(void* device, bool keep) {
  auto* self = static_cast<Device*>(device);
  self->commands_.Flush();
  try {
    if (keep) {
      self->color_.assign(self->windowPixels_, self->windowPixels_ + static_cast<size_t>(self->width_) * self->height_);
    }
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // nowhere to keep the frame: no back buffer from now on
    std::vector<uint32_t>().swap(self->color_);
  }
  self->windowPixels_ = nullptr;
  self->BindTarget();
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3d) {
  if (!direct3d) return D3DERR_INVALIDCALL;
  direct3d_->AddRef();
  *direct3d = direct3d_;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
  if ((count == 0) != (rects == nullptr)) return D3DERR_INVALIDCALL;
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return D3DERR_INVALIDCALL;
  }
  // no stencil exists; a depth clear needs a depth buffer
  if (flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && depth_.empty()) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;

  const uint32_t pixel = 0xFF000000u | (color & 0x00FFFFFFu);
  const uint16_t depth = static_cast<uint16_t>(std::lround(z * 65535.0f));
  const DerivedState::Screen& sc = derived_.screen;
  const LONG vpLeft = sc.left, vpTop = sc.top, vpRight = sc.right, vpBottom = sc.bottom;

  auto fill = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    // each rectangle is cut to the viewport
    x1 = std::max(x1, vpLeft), y1 = std::max(y1, vpTop);
    x2 = std::min(x2, vpRight), y2 = std::min(y2, vpBottom);
    if (x1 >= x2 || y1 >= y2) return;
    commands_.Clear(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                    (flags & D3DCLEAR_TARGET) != 0, pixel, (flags & D3DCLEAR_ZBUFFER) != 0, depth);
  };
  try {
    if (count == 0) {
      fill(vpLeft, vpTop, vpRight, vpBottom);
    } else {
      for (DWORD i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // the frame's list could not take a rectangle: the ones before it stay
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA*) {
  if (inScene_) return D3DERR_INVALIDCALL;
  // a discarded swap chain presents whole frames only
  if ((sourceRect || destRect) && params_.SwapEffect != D3DSWAPEFFECT_COPY) {
    return D3DERR_INVALIDCALL;
  }
  HWND target = destWindowOverride ? destWindowOverride : window_;

#ifdef __EMSCRIPTEN__
  // in a web page the browser paces: the window waits for its next animation frame
  const bool paced = false;
#else
  const bool paced = params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE &&
                     !internal::WindowPresentsToMemory(target);
#endif
  // the frame is drawn before any wait: right after its recording, whose
  // commands the caches still hold, and so within the period it is shown at
  // the end of
  commands_.Flush();
  if (paced) {
    // at most one present per refresh period: wait only for what is left of
    // the period since the last present, so the first present never waits
    D3DDISPLAYMODE mode{};
    UINT rate = internal::CurrentDisplayMode(&mode) ? mode.RefreshRate : 0;
    if (rate == 0) rate = 60;
    using namespace std::chrono;
    const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / rate));
    const PresentClock& clock = ThePresentClock();
    auto now = clock.now ? clock.now() : steady_clock::now();
    if (hasPresented_ && now < lastPresent_ + period) {
      if (clock.waitUntil) {
        clock.waitUntil(lastPresent_ + period);
      } else {
        std::this_thread::sleep_until(lastPresent_ + period);
      }
      now = lastPresent_ + period;
    }
    lastPresent_ = now;
    hasPresented_ = true;
  }
  const uint32_t* pixels = Color();
  if (!pixels) return E_OUTOFMEMORY;  // the back buffer was lost with the window's pixels
  // memory that ran out since the last present may have left out any part
  // of this frame (a draw, a clear, text), whichever call met it
  const uint64_t outOfMemory = internal::OutOfMemoryCount();
  const bool complete = outOfMemory == outOfMemoryAtPresent_;
  outOfMemoryAtPresent_ = outOfMemory;
  bool presented = false;
  try {
    // drawn in the window's own pixels, the frame is shown where it is
    presented = internal::PresentToWindow(target, pixels, width_, height_, complete);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    // the window could not hold the frame; the back buffer is as it was
    return E_OUTOFMEMORY;
  }
  if (!presented) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  const uint64_t right = uint64_t{viewport->X} + viewport->Width;
  const uint64_t bottom = uint64_t{viewport->Y} + viewport->Height;
  if (viewport->Width == 0 || viewport->Height == 0 || right > static_cast<uint64_t>(width_) ||
      bottom > static_cast<uint64_t>(height_)) {
    return D3DERR_INVALIDCALL;
  }
  if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
        viewport->MaxZ <= 1.0f)) {
    return D3DERR_INVALIDCALL;
  }
  viewport_ = *viewport;
  MapViewport();
  BindTarget();
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

namespace {
// The matrix a transform state names, or null for no such state.
D3DMATRIX* TransformSlot(Device& device, D3DTRANSFORMSTATETYPE state) {
  const DWORD s = static_cast<DWORD>(state);
  if (s == D3DTS_VIEW) return &device.view_;
  if (s == D3DTS_PROJECTION) return &device.projection_;
  if (s >= D3DTS_TEXTURE0 && s < D3DTS_TEXTURE0 + 8) return &device.textureTransforms_[s - D3DTS_TEXTURE0];
  if (s >= 256 && s < 512) return &device.world_[s - 256];
  return nullptr;
}
}  // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(*this, state);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *slot = *matrix;
  derived_.valid = false;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(*this, state);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *matrix = *slot;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  material_ = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) try {
  if (!light) return D3DERR_INVALIDCALL;
  if (light->Type != D3DLIGHT_POINT && light->Type != D3DLIGHT_SPOT &&
      light->Type != D3DLIGHT_DIRECTIONAL) {
    return D3DERR_INVALIDCALL;
  }
  if (!IsFinite(light->Diffuse) || !IsFinite(light->Specular) || !IsFinite(light->Ambient)) {
    return D3DERR_INVALIDCALL;
  }
  if (light->Type != D3DLIGHT_DIRECTIONAL) {
    // the real call refuses negative attenuation and a range beyond sqrt(FLT_MAX)
    if (!(light->Range >= 0.0f && light->Range <= 1.8446726e19f)) return D3DERR_INVALIDCALL;
    if (!(light->Attenuation0 >= 0.0f && light->Attenuation1 >= 0.0f &&
          light->Attenuation2 >= 0.0f)) {
      return D3DERR_INVALIDCALL;
    }
  } else {
    const D3DVECTOR& d = light->Direction;
    if (!(d.x * d.x + d.y * d.y + d.z * d.z > 0.0f)) return D3DERR_INVALIDCALL;
  }
  lights_[index].light = *light;
  derived_.valid = false;
  return D3D_OK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return E_OUTOFMEMORY;  // no slot for a new light
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  auto found = lights_.find(index);
  if (!light || found == lights_.end()) return D3DERR_INVALIDCALL;
  *light = found->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) try {
  auto found = lights_.find(index);
  if (found == lights_.end()) {
    // enabling a light never set makes the default one: white, straight ahead
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    found = lights_.emplace(index, LightSlot{light, false}).first;
  }
  const bool on = enable != FALSE;
  if (on && !found->second.enabled) {
    int active = 0;
    for (const auto& entry : lights_) active += entry.second.enabled ? 1 : 0;
    if (active >= kMaxActiveLights) return D3DERR_INVALIDCALL;
  }
  found->second.enabled = on;
  derived_.valid = false;
  return D3D_OK;
} catch (const std::bad_alloc&) {
  standin::internal::NoteOutOfMemory();
  return E_OUTOFMEMORY;  // no slot for a new light
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  auto found = lights_.find(index);
  if (!enable || found == lights_.end()) return D3DERR_INVALIDCALL;
  *enable = found->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const DWORD s = static_cast<DWORD>(state);
  if (s == 0 || s >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // the same value again changes nothing the pipeline derived
  if (renderStates_[s] != value) {
    renderStates_[s] = value;
    derived_.valid = false;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  const DWORD s = static_cast<DWORD>(state);
  if (!value || s == 0 || s >= kRenderStateCount) return D3DERR_INVALIDCALL;
  *value = renderStates_[s];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= kTextureStages) return D3DERR_INVALIDCALL;
  if (textures_[stage] == texture) return D3D_OK;
  if (texture) texture->AddRef();
  if (textures_[stage]) textures_[stage]->Release();
  textures_[stage] = texture;
  derived_.valid = false;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= kTextureStages || !texture) return D3DERR_INVALIDCALL;
  if (textures_[stage]) textures_[stage]->AddRef();
  *texture = textures_[stage];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  const DWORD t = static_cast<DWORD>(type);
  if (stage >= kTextureStages || t == 0 || t >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (stageStates_[stage][t] != value) {
    stageStates_[stage][t] = value;
    derived_.valid = false;
  }
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  const DWORD t = static_cast<DWORD>(type);
  if (!value || stage >= kTextureStages || t == 0 || t >= kTextureStageStateCount) {
    return D3DERR_INVALIDCALL;
  }
  *value = stageStates_[stage][t];
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  if (fvf == fvf_) return D3D_OK;
  fvf_ = fvf;
  // the device draws positions it transforms and positions already on the
  // screen; a normal means nothing to the latter
  internal::VertexLayout layout;
  layoutDrawable_ = internal::DecodeVertexLayout(fvf, &layout) &&
                    (layout.positionKind == internal::PositionKind::Xyz ||
                     (layout.Pretransformed() && layout.normal == internal::kAbsent));
  layout_ = layout;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return D3D_OK;
}

}  // namespace standin::device

// ---------------------------------------------------------------------------
// Entry point and seams
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  if (standin::ShouldFail(standin::Op::Direct3DCreate9)) return nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  auto* made = new (std::nothrow) standin::device::Direct3D();
  if (made == nullptr) standin::internal::NoteOutOfMemory();
  return made;
}

namespace standin::internal {

bool DeviceDrawGlyphs(IDirect3DDevice9* device, const GlyphRun& run) {
  if (!device || !device::LiveDevices().count(device)) return false;
  auto* ours = static_cast<device::Device*>(device);
  // the glyphs go through the depth states as they are now
  if (!ours->derived_.valid) ours->UpdateDerivedState();
  ours->commands_.Text(run);
  return true;
}

}  // namespace standin::internal

namespace standin {

void SetRasterThreads(int threads) { device::TheRasterOptions().threads = std::max(threads, 0); }

void SetRasterTileSize(int pixels) { device::TheRasterOptions().tileSize = std::max(pixels, 0); }

void SetProcessorFilesRoot(const std::string& root) { device::SetProcessorFilesRoot(root); }

void AllowWideRaster(bool allow) {
  device::AllowWideKernels(allow);
  // every device picks its kernels again on its next draw
  for (const IDirect3DDevice9* live : device::LiveDevices()) {
    static_cast<device::Device*>(const_cast<IDirect3DDevice9*>(live))->derived_.valid = false;
  }
}

int RasterThreads(IDirect3DDevice9* device) {
  if (!device || !device::LiveDevices().count(device)) return 0;
  return static_cast<device::Device*>(device)->commands_.Threads();
}

void SetPresentClock(std::function<PresentTime()> now, std::function<void(PresentTime)> waitUntil) {
  device::ThePresentClock() = {std::move(now), std::move(waitUntil)};
}

Frame ReadBackBuffer(IDirect3DDevice9* device) {
  Frame frame;
  if (!device || !device::LiveDevices().count(device)) return frame;
  auto* ours = static_cast<device::Device*>(device);
  // what is recorded is drawn first: the frame as the next Present shows it
  const uint32_t* pixels = ours->DrawnPixels();
  if (!pixels) return frame;  // no back buffer left
  frame.width = ours->Width();
  frame.height = ours->Height();
  frame.pixels.assign(pixels, pixels + static_cast<size_t>(frame.width) * frame.height);
  return frame;
}

}  // namespace standin

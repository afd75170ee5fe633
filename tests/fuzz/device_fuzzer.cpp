// The software device driven by any sequence of calls, through d3d9.h and the
// stand-in's public seams alone: a device on a memory window of any small
// size and creation parameters, then states, transforms with NaN, infinite
// and huge values, lights and materials, layout codes, draws of every
// primitive type and count (valid and not), viewports, clears, scenes,
// presents (into its own window, another, and one destroyed) and read-backs.
//
// Asserted beyond what the sanitizers see: every pixel presented or read back
// keeps its X byte (0xFF), every frame has the size it claims, calls that
// read state back succeed on what was accepted, and every object is released
// exactly once.
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include <cstdlib>
#include <vector>

#include "fuzz_input.h"

namespace {

// Window sides run from 1 to this. A back buffer asked for by size may be up to 8 larger, so 104
// at most, and can exceed the window it is shown in.
constexpr int kLargestWindow = 96;
// Bounds the vertex memory of a draw the device may accept: 48 triangles of a list read 144
// corners. Draw's refused counts go far beyond it, but bring only one corner.
constexpr UINT kMostPrimitives = 48;

// Every pixel keeps its X byte and the frame holds width x height of them.
void CheckFrame(const standin::Frame& frame, const char* what) {
  // The signs come first: the casts to size_t in the next check would turn a negative side into a
  // huge number.
  FUZZ_CHECK(frame.width >= 0 && frame.height >= 0, "%s: %d x %d", what, frame.width, frame.height);
  FUZZ_CHECK(frame.pixels.size() == static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height),
             "%s: %zu pixels for %d x %d", what, frame.pixels.size(), frame.width, frame.height);
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    // The shift leaves just the top byte, so 0xFF123456 passes and 0x00123456 fails.
    FUZZ_CHECK(frame.pixels[i] >> 24 == 0xFFu, "%s: pixel %zu is 0x%08x", what, i,
               static_cast<unsigned>(frame.pixels[i]));
  }
}

// A layout code: mostly made of real fields, sometimes any bits.
DWORD LayoutCode(FuzzInput& in) {
  // About one code in six is raw bits, so callers must expect SetFVF to refuse what comes back.
  if (in.Range(0, 5) == 0) return in.Integer<DWORD>();
  static constexpr DWORD kPositions[] = {0, D3DFVF_XYZ, D3DFVF_XYZRHW, 0x006, 0x008, 0x00A, 0x00C, 0x00E, 0x4002};
  static constexpr DWORD kFields[] = {D3DFVF_NORMAL, D3DFVF_PSIZE, D3DFVF_DIFFUSE, D3DFVF_SPECULAR};
  // The position is one choice out of the table, not a set of flags to combine: D3DFVF_XYZ (0x002)
  // with D3DFVF_XYZRHW (0x004) would give 0x006, which is another entry.
  DWORD code = in.Pick(kPositions);
  for (DWORD field : kFields) {
    if (in.Bool()) code |= field;
  }
  // The count of texture sets, 0 to 8, goes into its own bits of the code: 2 sets add 0x200.
  code |= in.Range<DWORD>(0, 8) << D3DFVF_TEXCOUNT_SHIFT;
  if (in.Bool()) code |= in.Integer<uint16_t>() << 16;  // texture set sizes
  return code;
}

// Goes from well-formed matrices to sixteen unrelated numbers. The shaped kinds get past early
// rejection in the transform code, the others reach what no helper would build.
D3DMATRIX Matrix(FuzzInput& in) {
  D3DXMATRIX m;
  switch (in.Range(0, 5)) {
    case 0: D3DXMatrixIdentity(&m); break;
    case 1:
      D3DXMatrixPerspectiveFovLH(&m, in.Number(), in.Number(), in.Number(), in.Number());
      break;
    case 2: {
      // Nothing keeps eye and target apart, or up out of line with the view, so views without a
      // usable direction occur too.
      const D3DXVECTOR3 eye(in.Number(), in.Number(), in.Number()), at(in.Number(), in.Number(), in.Number());
      const D3DXVECTOR3 up(in.Number(), in.Number(), in.Number());
      D3DXMatrixLookAtLH(&m, &eye, &at, &up);
      break;
    }
    case 3:
      // near the identity, a few entries changed
      D3DXMatrixIdentity(&m);
      // One to four writes; the same entry may be hit twice, so fewer entries may end up changed.
      for (int k = in.Range(1, 4); k > 0; --k) m.m[in.Range(0, 3)][in.Range(0, 3)] = in.Number();
      break;
    case 4: {
      // a rotation times a translation, as a world transform is made
      D3DXMATRIX rotation, move;
      D3DXMatrixRotationYawPitchRoll(&rotation, in.Number(), in.Number(), in.Number());
      D3DXMatrixIdentity(&move);
      // D3DX multiplies row vectors, so the translation sits in the fourth row, and rotation times
      // move turns a point first and shifts it afterwards.
      move._41 = in.Number(), move._42 = in.Number(), move._43 = in.Number();
      D3DXMatrixMultiply(&m, &rotation, &move);
      break;
    }
    default:
      for (auto& row : m.m) {
        for (float& f : row) f = in.Number();
      }
  }
  return m;
}

// A braced list is evaluated left to right, so the same input bytes always land in the same
// channels.
D3DCOLORVALUE Colour(FuzzInput& in) { return {in.Number(), in.Number(), in.Number(), in.Number()}; }

D3DPRIMITIVETYPE PrimitiveType(FuzzInput& in) {
  // any value the type holds (its largest is 0x7fffffff)
  if (in.Range(0, 15) == 0) return static_cast<D3DPRIMITIVETYPE>(in.Range<uint32_t>(0, 0x7fffffff));
  return static_cast<D3DPRIMITIVETYPE>(in.Range(0, 7));  // 0 and 7 are no type
}

// Corners a draw of `count` primitives of `type` reads (0 for no type).
size_t Corners(D3DPRIMITIVETYPE type, UINT count) {
  // For 5 primitives: 5 points, 10 for a line list, 6 for a line strip, 15 for a triangle list, 7
  // for a triangle strip or fan. Strips and fans give 1 or 2 corners even for a count of 0.
  switch (type) {
    case D3DPT_POINTLIST: return count;
    // Widened to size_t before the product, so that it is not computed, and wrapped, in 32 bits.
    case D3DPT_LINELIST: return 2 * size_t{count};
    case D3DPT_LINESTRIP: return count + size_t{1};
    case D3DPT_TRIANGLELIST: return 3 * size_t{count};
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + size_t{2};
    default: return 0;
  }
}

// Vertex bytes: floats from the fuzzer's numbers, or raw bytes, or colours
// where the layout's colours would lie.
std::vector<unsigned char> Vertices(FuzzInput& in, size_t count, UINT stride) {
  // Both callers pass at least 1 for count and stride, so the buffer is never empty and its
  // pointer can be handed to a draw.
  std::vector<unsigned char> bytes(count * stride);
  if (in.Range(0, 3) == 0) {
    in.Fill(bytes.data(), bytes.size());
    return bytes;
  }
  // Whole four-byte slots only; a remainder stays zero. Three vertices of stride 7 make 21 bytes:
  // the last slot starts at 16 and byte 20 is left as it was.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const float f = in.Range(0, 4) == 0 ? 0.0f : in.Number();
    std::memcpy(&bytes[at], &f, 4);
    // The layout is not consulted: any slot may have its float replaced by colour bits, so a
    // colour meets a colour field by chance, and position fields get odd bit patterns as well.
    if (in.Range(0, 6) == 0) {
      const DWORD colour = in.Integer<DWORD>();
      std::memcpy(&bytes[at], &colour, 4);
    }
  }
  return bytes;
}

UINT Stride(FuzzInput& in, DWORD fvf) {
  // For D3DFVF_XYZ with D3DFVF_DIFFUSE the size is 16: four draws in six use 16, one uses 20 to
  // 32, and one any stride from 0 to 80, which may be smaller than a vertex.
  const UINT size = D3DXGetFVFVertexSize(fvf);
  switch (in.Range(0, 5)) {
    case 0: return in.Range<UINT>(0, 80);
    case 1: return size + 4 * in.Range<UINT>(1, 4);
    default: return size;
  }
}

// One run of the device for one input. Open comes first, Run only if Open returned true, and Close
// in either case: the handles and pointers start null, so Close can tell what was made.
class Session {
 public:
  explicit Session(FuzzInput& in) : in_(in) {}

  // false when no device could be made from these parameters
  bool Open() {
    const int width = in_.Range(1, kLargestWindow), height = in_.Range(1, kLargestWindow);
    // The raster settings are made through free functions, not on a device, so they are chosen
    // anew for each input before the device exists; otherwise one input's outcome could depend on
    // the one before.
    standin::SetRasterThreads(in_.Range(0, 3));
    // A value listed twice is picked twice as often; the tables below weight their usual cases in
    // the same way.
    static constexpr int kTiles[] = {0, 0, 1, 3, 8, 16, 64};
    standin::SetRasterTileSize(in_.Pick(kTiles));
    standin::AllowWideRaster(in_.Bool());
    window_ = standin::CreateMemoryWindow(width, height);
    other_ = standin::CreateMemoryWindow(in_.Range(1, kLargestWindow), in_.Range(1, kLargestWindow));
    gone_ = other_;  // its handle, kept for presents after it is destroyed
    FUZZ_CHECK(window_ != nullptr && other_ != nullptr, "no memory window");
    direct3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    FUZZ_CHECK(direct3d_ != nullptr, "no Direct3D object");

    D3DPRESENT_PARAMETERS params{};
    params.Windowed = in_.Range(0, 15) != 0;
    static constexpr D3DSWAPEFFECT kSwaps[] = {D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_FLIP,
                                               D3DSWAPEFFECT_COPY, static_cast<D3DSWAPEFFECT>(0),
                                               static_cast<D3DSWAPEFFECT>(9)};
    params.SwapEffect = in_.Pick(kSwaps);
    // Otherwise both sides stay zero, which in Direct3D 9 asks a windowed device to take its size
    // from the window.
    if (in_.Range(0, 3) == 0) {
      params.BackBufferWidth = in_.Range<UINT>(0, kLargestWindow + 8);
      params.BackBufferHeight = in_.Range<UINT>(0, kLargestWindow + 8);
    }
    static constexpr D3DFORMAT kFormats[] = {D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                             D3DFMT_R5G6B5, D3DFMT_D16};
    params.BackBufferFormat = in_.Pick(kFormats);
    params.BackBufferCount = in_.Range<UINT>(0, 4);
    params.EnableAutoDepthStencil = in_.Range(0, 3) != 0;
    static constexpr D3DFORMAT kDepths[] = {D3DFMT_D16, D3DFMT_D16, D3DFMT_D16, D3DFMT_D24S8, D3DFMT_UNKNOWN};
    params.AutoDepthStencilFormat = in_.Pick(kDepths);
    static constexpr UINT kIntervals[] = {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                                          D3DPRESENT_INTERVAL_IMMEDIATE, 7};
    params.PresentationInterval = in_.Pick(kIntervals);
    // the device window draws; the focus window serves when none is given
    if (in_.Range(0, 7) == 0) params.hDeviceWindow = other_;
    // Remembers where a Present without a target goes. Present counts frames by it, and Step must
    // not destroy this window.
    shownIn_ = params.hDeviceWindow != nullptr ? other_ : window_;
    static constexpr DWORD kBehaviours[] = {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                            0, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING};
    const D3DDEVTYPE type = in_.Range(0, 15) == 0 ? D3DDEVTYPE_SW : D3DDEVTYPE_HAL;
    const HRESULT created = direct3d_->CreateDevice(D3DADAPTER_DEFAULT, type, window_, in_.Pick(kBehaviours),
                                                    &params, &device_);
    if (created != D3D_OK) {
      // Close releases device_ whenever it is not null, so a failed creation has to leave it null.
      FUZZ_CHECK(device_ == nullptr, "a failed CreateDevice returned a device");
      return false;
    }
    FUZZ_CHECK(device_ != nullptr, "CreateDevice succeeded with no device");
    // CreateDevice writes the size it settled on back into params. That size, not the one asked
    // for, bounds the viewports, rectangles and line ends from here on.
    width_ = static_cast<int>(params.BackBufferWidth);
    height_ = static_cast<int>(params.BackBufferHeight);
    FUZZ_CHECK(width_ > 0 && height_ > 0, "back buffer %d x %d", width_, height_);
    CheckFrame(standin::ReadBackBuffer(device_), "a new back buffer");
    return true;
  }

  void Run() {
    // The step limit caps the time one input can take; the other condition stops once the input is
    // used up.
    for (int step = 0; step < 96 && !in_.Empty(); ++step) Step();
    if (inScene_) device_->EndScene();
    if (recording_) standin::RecordLineEnds(false);
    CheckFrame(standin::ReadBackBuffer(device_), "the last back buffer");
  }

  void Close() {
    // The device goes before the Direct3D object: the next check wants that object's count at 0,
    // which allows for no reference still held through the device.
    if (device_ != nullptr) FUZZ_CHECK(device_->Release() == 0, "the device outlives its last release");
    if (direct3d_ != nullptr) FUZZ_CHECK(direct3d_->Release() == 0, "the Direct3D object outlives its release");
    if (window_ != nullptr) DestroyWindow(window_);
    // Null when Step has already destroyed this window, so it is not destroyed twice.
    if (other_ != nullptr) DestroyWindow(other_);
    FUZZ_CHECK(standin::Objects(standin::Kind::Device).live() == 0, "a device is left");
    FUZZ_CHECK(standin::Objects(standin::Kind::Direct3D).live() == 0, "a Direct3D object is left");
  }

 private:
  void Step() {
    // Of the 22 values, three lead to Draw and two to DrawIndexed, so that drawing outweighs
    // single state changes; only 21 reaches the default.
    switch (in_.Range(0, 21)) {
      case 0: {
        static constexpr D3DRENDERSTATETYPE kStates[] = {
            D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
            D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC,
            D3DRS_ALPHABLENDENABLE, D3DRS_SPECULARENABLE, D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_COLORVERTEX,
            D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
            D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
        const D3DRENDERSTATETYPE state = in_.Range(0, 7) == 0
                                             ? static_cast<D3DRENDERSTATETYPE>(in_.Range<uint32_t>(0, 300))
                                             : in_.Pick(kStates);
        const DWORD value = in_.Bool() ? in_.Range<DWORD>(0, 9) : in_.Integer<DWORD>();
        if (device_->SetRenderState(state, value) == D3D_OK) {
          // Starts as the complement of what was set, so a GetRenderState that succeeds without
          // writing is caught: for 5 it starts as 0xFFFFFFFA.
          DWORD read = ~value;
          FUZZ_CHECK(device_->GetRenderState(state, &read) == D3D_OK && read == value,
                     "render state %u set to %lu reads %lu", static_cast<unsigned>(state),
                     static_cast<unsigned long>(value), static_cast<unsigned long>(read));
        }
        break;
      }
      case 1:
      case 2: {
        static constexpr DWORD kTransforms[] = {D3DTS_WORLD, D3DTS_WORLD, D3DTS_VIEW, D3DTS_VIEW, D3DTS_PROJECTION,
                                                D3DTS_PROJECTION, D3DTS_TEXTURE0, 257, 511, 512, 0, 24};
        const auto state = static_cast<D3DTRANSFORMSTATETYPE>(in_.Pick(kTransforms));
        const D3DMATRIX m = Matrix(in_);
        if (device_->SetTransform(state, &m) == D3D_OK) {
          D3DMATRIX read{};
          // Compared as bytes, not as floats: a NaN entry is unequal to itself and would fail a
          // comparison by value although it was kept exactly.
          FUZZ_CHECK(device_->GetTransform(state, &read) == D3D_OK &&
                         std::memcmp(&read, &m, sizeof m) == 0,
                     "transform %u reads back otherwise", static_cast<unsigned>(state));
        }
        break;
      }
      case 3: {
        D3DLIGHT9 light{};
        light.Type = static_cast<D3DLIGHTTYPE>(in_.Range(0, 4));
        light.Diffuse = Colour(in_), light.Specular = Colour(in_), light.Ambient = Colour(in_);
        light.Position = {in_.Number(), in_.Number(), in_.Number()};
        light.Direction = {in_.Number(), in_.Number(), in_.Number()};
        light.Range = in_.Number(), light.Falloff = in_.Number();
        light.Attenuation0 = in_.Number(), light.Attenuation1 = in_.Number(), light.Attenuation2 = in_.Number();
        light.Theta = in_.Number(), light.Phi = in_.Number();
        const DWORD index = in_.Range(0, 7) == 0 ? in_.Integer<DWORD>() : in_.Range<DWORD>(0, 9);
        device_->SetLight(index, &light);
        // The index is drawn apart from the one just set, so a light may be enabled or disabled
        // that was never set. The results are ignored here, since refusing is as good as
        // accepting.
        device_->LightEnable(in_.Range(0, 7) == 0 ? in_.Integer<DWORD>() : in_.Range<DWORD>(0, 10), in_.Bool());
        D3DLIGHT9 read{};
        BOOL enabled = FALSE;
        device_->GetLight(index, &read);
        device_->GetLightEnable(index, &enabled);
        break;
      }
      case 4: {
        D3DMATERIAL9 material{Colour(in_), Colour(in_), Colour(in_), Colour(in_), in_.Number()};
        if (device_->SetMaterial(&material) == D3D_OK) {
          D3DMATERIAL9 read{};
          // Only the success is checked; unlike the transforms, the values are not compared.
          FUZZ_CHECK(device_->GetMaterial(&read) == D3D_OK, "a set material does not read back");
        }
        break;
      }
      case 5: {
        // Direct3D 9 has stages 0 to 7, so 8 is the first one past the end.
        const DWORD stage = in_.Range(0, 7) == 0 ? in_.Integer<DWORD>() : in_.Range<DWORD>(0, 8);
        const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(in_.Range<uint32_t>(0, 40));
        const DWORD value = in_.Bool() ? in_.Range<DWORD>(0, 6) : in_.Integer<DWORD>();
        if (device_->SetTextureStageState(stage, type, value) == D3D_OK) {
          DWORD read = ~value;
          FUZZ_CHECK(device_->GetTextureStageState(stage, type, &read) == D3D_OK && read == value,
                     "stage state does not read back");
        }
        device_->SetTexture(stage, nullptr);
        IDirect3DBaseTexture9* texture = nullptr;
        device_->GetTexture(stage, &texture);
        // Null is the only texture ever set, so nothing else may come back. The pointer starts
        // null, which lets a refused stage pass as well.
        FUZZ_CHECK(texture == nullptr, "a texture appeared");
        break;
      }
      case 6: {
        D3DVIEWPORT9 viewport{};
        if (in_.Range(0, 3) == 0) {
          viewport = {in_.Integer<DWORD>(), in_.Integer<DWORD>(), in_.Integer<DWORD>(), in_.Integer<DWORD>(),
                      in_.Number(), in_.Number()};
        } else {
          // Offset and size are drawn apart, so many viewports stick out of the target: at a width
          // of 50, X 50 with Width 51 would end at 101.
          viewport.X = in_.Range<DWORD>(0, static_cast<DWORD>(width_));
          viewport.Y = in_.Range<DWORD>(0, static_cast<DWORD>(height_));
          viewport.Width = in_.Range<DWORD>(0, static_cast<DWORD>(width_) + 1);
          viewport.Height = in_.Range<DWORD>(0, static_cast<DWORD>(height_) + 1);
          viewport.MinZ = in_.Bool() ? 0.0f : in_.Number();
          viewport.MaxZ = in_.Bool() ? 1.0f : in_.Number();
        }
        if (device_->SetViewport(&viewport) == D3D_OK) {
          D3DVIEWPORT9 read{};
          // A byte comparison again, because MinZ and MaxZ may be NaN.
          FUZZ_CHECK(device_->GetViewport(&read) == D3D_OK && std::memcmp(&read, &viewport, sizeof read) == 0,
                     "the viewport does not read back");
        }
        break;
      }
      case 7: {
        const DWORD count = in_.Range<DWORD>(0, 4);
        std::vector<D3DRECT> rects(count);
        for (D3DRECT& r : rects) {
          if (in_.Bool()) {
            r = {in_.Integer<LONG>(), in_.Integer<LONG>(), in_.Integer<LONG>(), in_.Integer<LONG>()};
          } else {
            // The corners are independent, so rectangles may be empty, inverted or up to 4 pixels
            // outside the target.
            r = {in_.Range<LONG>(-4, width_ + 4), in_.Range<LONG>(-4, height_ + 4), in_.Range<LONG>(-4, width_ + 4),
                 in_.Range<LONG>(-4, height_ + 4)};
          }
        }
        static constexpr DWORD kFlags[] = {D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                           D3DCLEAR_STENCIL, 0, 0x10};
        const float z = in_.Bool() ? 1.0f : in_.Number();
        // With a count of 0 the pointer must be null, which Direct3D 9 takes as clearing the whole
        // viewport; an empty vector's data() need not be null.
        device_->Clear(count, count ? rects.data() : nullptr, in_.Pick(kFlags), in_.Integer<D3DCOLOR>(), z, 0);
        break;
      }
      case 8:
        if (device_->BeginScene() == D3D_OK) {
          // inScene_ mirrors the device's own state and changes only when a call is accepted, so
          // an accepted nested begin shows up here as a contradiction.
          FUZZ_CHECK(!inScene_, "a scene began inside a scene");
          inScene_ = true;
        }
        break;
      case 9:
        if (device_->EndScene() == D3D_OK) {
          FUZZ_CHECK(inScene_, "a scene ended outside a scene");
          inScene_ = false;
        }
        break;
      case 10: {
        const DWORD fvf = LayoutCode(in_);
        if (device_->SetFVF(fvf) == D3D_OK) {
          DWORD read = 0;
          FUZZ_CHECK(device_->GetFVF(&read) == D3D_OK && read == fvf, "the layout code does not read back");
          // Kept only when accepted, so that Stride works from the layout the device really holds.
          fvf_ = fvf;
        }
        break;
      }
      case 11:
      case 12:
      case 13: Draw(); break;
      case 14:
      case 15: DrawIndexed(); break;
      case 16: Present(); break;
      case 17: CheckFrame(standin::ReadBackBuffer(device_), "a back buffer read back"); break;
      case 18: {
        IDirect3D9* owner = nullptr;
        FUZZ_CHECK(device_->GetDirect3D(&owner) == D3D_OK && owner == direct3d_, "the device forgot its owner");
        // GetDirect3D hands out a new reference; without this release the count checked in Close
        // would not reach 0.
        owner->Release();
        D3DDISPLAYMODE mode{};
        FUZZ_CHECK(direct3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode) == D3D_OK, "no display mode");
        FUZZ_CHECK(direct3d_->GetAdapterCount() >= 1, "no adapter");
        // a reference more and one less leaves the count as it was
        const ULONG held = device_->AddRef();
        // With one reference held, AddRef returns 2 and Release 1, and 1 + 1 is 2 again.
        FUZZ_CHECK(device_->Release() + 1 == held, "AddRef %lu, then Release", static_cast<unsigned long>(held));
        break;
      }
      case 19: {
        // the line ends of what is drawn while recording lie on the target
        if (!recording_) standin::RecordLineEnds(true);
        recording_ = !recording_;
        // Each visit flips the switch, so the ends are taken on every second one, while recording
        // is still on. A recording left open at the end of the input is stopped by Run without
        // this check.
        if (!recording_) {
          for (const standin::PixelPosition& end : standin::TakeLineEnds()) {
            FUZZ_CHECK(end.x >= 0 && end.y >= 0 && end.x < width_ && end.y < height_, "a line end at %d, %d",
                       end.x, end.y);
          }
          standin::RecordLineEnds(false);
        }
        break;
      }
      case 20:
        // the window the device does not draw in goes away: presents into it
        // must fail, not write into what is gone
        if (other_ != nullptr && shownIn_ != other_) {
          DestroyWindow(other_);
          // Null marks the window as destroyed for Close and Present; gone_ still has the old
          // handle value.
          other_ = nullptr;
        }
        break;
      // Only the layout is fixed here; Draw still picks type, count and stride. The scene stays
      // open afterwards, so a Present must be refused until a later step ends it.
      default: {
        // the viewer's own kind of frame: lines and triangles of plain vertices
        if (!inScene_ && device_->BeginScene() == D3D_OK) inScene_ = true;
        fvf_ = in_.Bool() ? D3DFVF_XYZ | D3DFVF_DIFFUSE : D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
        device_->SetFVF(fvf_);
        Draw();
      }
    }
  }

  void Draw() {
    const D3DPRIMITIVETYPE type = PrimitiveType(in_);
    // beyond the device's limit of 0xFFFFF primitives a draw is refused
    // before any vertex is read: those counts come with a buffer of one
    const bool beyondLimit = in_.Range(0, 15) == 0;
    // The refused range starts at 0x100000, one above the limit, and runs to the largest UINT.
    const UINT count = beyondLimit ? in_.Range<UINT>(0x100000, ~0u) : in_.Range<UINT>(0, kMostPrimitives);
    const UINT stride = Stride(in_, fvf_);
    // the buffer holds exactly what the call says it does
    const size_t corners = beyondLimit ? 1 : Corners(type, count);
    // A list of 4 triangles at stride 16 gets 12 corners, 192 bytes and no more, so a read past
    // the last vertex leaves the allocation and the sanitizer sees it. The minimum of 1 keeps the
    // buffer real for a count, type or stride that gives 0.
    const std::vector<unsigned char> vertices = Vertices(in_, std::max<size_t>(corners, 1), std::max(stride, 1u));
    const HRESULT result = device_->DrawPrimitiveUP(type, count, vertices.data(), stride);
    // Only one direction is asserted: beyond the limit a draw must fail, while below it a bad type
    // or stride may still be refused.
    FUZZ_CHECK(result != D3D_OK || !beyondLimit, "%u primitives drawn", count);
  }

  void DrawIndexed() {
    const D3DPRIMITIVETYPE type = PrimitiveType(in_);
    const UINT count = in_.Range<UINT>(0, kMostPrimitives);
    const UINT minIndex = in_.Range<UINT>(0, 8), vertexCount = in_.Range<UINT>(0, 40);
    const UINT stride = Stride(in_, fvf_);
    const bool wide = in_.Range(0, 7) == 0;
    const size_t corners = Corners(type, count);
    // Two or four bytes an index, with room for at least one; that spare entry stays zero when the
    // draw reads no corners.
    std::vector<unsigned char> indices(std::max<size_t>(corners, 1) * (wide ? 4 : 2));
    for (size_t i = 0; i < corners; ++i) {
      // mostly inside [minIndex, minIndex + vertexCount), some not
      const uint32_t index = in_.Range(0, 7) == 0 ? in_.Integer<uint16_t>()
                                                  : minIndex + in_.Range<uint32_t>(0, vertexCount ? vertexCount - 1 : 0);
      if (wide) {
        std::memcpy(&indices[4 * i], &index, 4);
      } else {
        // Nothing is lost by narrowing: a stray index has 16 bits, and an ordinary one is at most
        // 8 + 39 = 47.
        const WORD narrow = static_cast<WORD>(index);
        std::memcpy(&indices[2 * i], &narrow, 2);
      }
    }
    // Indices count from the start of the vertex data, not from minIndex, so the vertices before
    // minIndex need room too: 8 and 40 make 48 vertices. An index beyond them has no memory behind
    // it, and the device must not follow it.
    const std::vector<unsigned char> vertices =
        Vertices(in_, std::max<size_t>(minIndex + size_t{vertexCount}, 1), std::max(stride, 1u));
    device_->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices.data(),
                                    wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, vertices.data(), stride);
  }

  void Present() {
    RECT source{in_.Range<LONG>(-2, width_), in_.Range<LONG>(-2, height_), in_.Range<LONG>(-2, width_ + 2),
                in_.Range<LONG>(-2, height_ + 2)};
    // A copy, so when both rectangles are passed they have the same size and position.
    RECT dest = source;
    const bool rects = in_.Range(0, 5) == 0;
    // now and then into the window the device does not draw in
    const bool elsewhere = in_.Range(0, 5) == 0;
    // Picks the window the device does not show in. If that is the second one and it was
    // destroyed, its old handle is used on purpose; null means the device's own window.
    HWND target = elsewhere ? (shownIn_ == window_ ? (other_ ? other_ : gone_) : window_) : nullptr;
    HWND shown = target ? target : shownIn_;
    // Read before the call, since the check after it expects exactly one frame more.
    const unsigned before = standin::PresentCount(shown);
    const HRESULT result = device_->Present(rects ? &source : nullptr, rects && in_.Bool() ? &dest : nullptr,
                                            target, nullptr);
    // Both tests are needed: while the second window lives, gone_ equals other_, and a present
    // into it may well succeed.
    if (other_ == nullptr && target == gone_) {
      FUZZ_CHECK(result != D3D_OK, "presented into a window that is gone");
      return;
    }
    if (result == D3D_OK) {
      FUZZ_CHECK(!inScene_, "presented inside a scene");
      FUZZ_CHECK(standin::PresentCount(shown) == before + 1, "a present that counted no frame");
    }
    // Also reached after a refused present: a frame from an earlier one may still be there, and
    // has to be whole.
    if (standin::PresentCount(shown) > 0) {
      const standin::Frame frame =
          in_.Bool() ? standin::LastPresentedFrame(shown) : standin::TakePresentedFrame(shown);
      CheckFrame(frame, "a presented frame");
    }
  }

  // Held by reference, so the input must outlive the session.
  FuzzInput& in_;
  HWND window_ = nullptr;
  HWND other_ = nullptr;    // a second window, to present into and draw in
  HWND shownIn_ = nullptr;  // the device's window, one of the two
  HWND gone_ = nullptr;     // the second window's handle, once it is destroyed too
  bool recording_ = false;  // line ends
  IDirect3D9* direct3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  DWORD fvf_ = 0;
  // Whether the device has accepted a BeginScene that no EndScene has closed yet; Run uses it to
  // end a scene left open.
  bool inScene_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The final 0 keeps a value already in the environment, so another video driver can be chosen
  // from outside. It is set here because this runs once, before the first input makes a window.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Session session(in);
  // Close follows even when Open fails, because the windows and the Direct3D object exist by then
  // and the next input must start with no live objects.
  if (session.Open()) session.Run();
  session.Close();
  return 0;
}

// D3DX meshes of any counts, options and layout codes, filled with any
// vertex, index and attribute data, then cloned, locked, drawn, and put
// through the viewer's normal and tangent passes over their raw indices.
//
// Asserted beyond what the sanitizers see:
// - a pass succeeds exactly when the mesh has the viewer's vertex size and
//   every index names one of its vertices, and fails with its one report
//   otherwise, leaving every vertex as it was;
// - a pass writes only its own fields (position, u and v keep their bits);
// - the wide normal core gives the plain loop's bits (any NaN for any NaN);
// - a clone keeps the counts; locks pair with unlocks; every mesh is
//   released exactly once.
#include <d3d9.h>
#include <d3dx9.h>
#include <standin/testing.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "draw.h"
#include "fuzz_device.h"
#include "fuzz_input.h"
#include "vertex.h"

namespace {

const char kNormalsMessage[] =
    "Failed in MyComputeNormals()\nPossible Errors - Locking Index/Vertex Bufs, Calc Normals Algorithm";
const char kTangentsMessage[] =
    "Failed in MyComputeTangent()\nPossible Errors - Locking Index/Vertex Bufs, Calc Tangent Algorithm";

// One device for every input: meshes only hold it and draw through it.
IDirect3DDevice9* TheDevice() {
  static IDirect3DDevice9* device = CreateFuzzDevice(32, 24, true);
  return device;
}

DWORD LayoutCode(FuzzInput& in) {
  switch (in.Range(0, 7)) {
    case 0: return in.Integer<DWORD>();
    case 1: return SPHERE_LAYOUT;
    case 2: {
      static constexpr DWORD kOthers[] = {D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_NORMAL, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                          D3DFVF_XYZ | D3DFVF_TEX2, 0x4002 | D3DFVF_NORMAL | D3DFVF_TEX1,
                                          0x006 | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE4(2), D3DFVF_TEX8,
                                          TANGENT_LAYOUT | D3DFVF_DIFFUSE};
      return in.Pick(kOthers);
    }
    default: return TANGENT_LAYOUT;
  }
}

bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}

class MeshSession {
 public:
  explicit MeshSession(FuzzInput& in) : in_(in) {}

  bool Create() {
    static constexpr DWORD kCounts[] = {0, 1, 2, 3, 4, 8, 9, 16, 65535, 65536, 65537};
    const DWORD faces = in_.Range(0, 9) == 0 ? in_.Pick(kCounts) : in_.Range<DWORD>(1, 80);
    DWORD vertices = in_.Range(0, 9) == 0 ? in_.Pick(kCounts) : in_.Range<DWORD>(1, 60);
    static constexpr DWORD kOptions[] = {D3DXMESH_SYSTEMMEM, D3DXMESH_SYSTEMMEM, D3DXMESH_MANAGED, 0,
                                         D3DXMESH_32BIT | D3DXMESH_SYSTEMMEM, 0xFFFFFFFF};
    const DWORD options = in_.Pick(kOptions);
    const DWORD fvf = LayoutCode(in_);
    const HRESULT result = D3DXCreateMeshFVF(faces, vertices, options, fvf, TheDevice(), &mesh_);
    if (result != D3D_OK) {
      mesh_ = nullptr;
      return false;
    }
    FUZZ_CHECK(mesh_ != nullptr, "a mesh created as none");
    FUZZ_CHECK(mesh_->GetNumFaces() == faces && mesh_->GetNumVertices() == vertices && mesh_->GetFVF() == fvf,
               "the mesh's counts or layout changed");
    FUZZ_CHECK(mesh_->GetNumBytesPerVertex() == D3DXGetFVFVertexSize(fvf), "the vertex size disagrees");
    FUZZ_CHECK(mesh_->GetOptions() == options, "the options changed");
    Fill();
    return true;
  }

  void Run() {
    for (int step = 0; step < 24 && !in_.Empty(); ++step) {
      switch (in_.Range(0, 7)) {
        case 0: Pass(false); break;
        case 1: Pass(true); break;
        case 2: Clone(); break;
        case 3: Draw(); break;
        case 4: CompareNormalCores(); break;
        case 5: Fill(); break;
        case 6: {
          // unlocks with no lock outstanding are refused, and change nothing
          FUZZ_CHECK(mesh_->UnlockVertexBuffer() != D3D_OK && mesh_->UnlockIndexBuffer() != D3D_OK,
                     "an unlock with no lock was taken");
          IDirect3DDevice9* device = nullptr;
          FUZZ_CHECK(mesh_->GetDevice(&device) == D3D_OK && device == TheDevice(), "the mesh forgot its device");
          device->Release();
          const ULONG held = mesh_->AddRef();
          FUZZ_CHECK(mesh_->Release() + 1 == held, "AddRef, then Release");
          break;
        }
        default:
          Pass(false);
          Pass(true);
      }
    }
  }

  void Release() {
    if (mesh_ != nullptr) FUZZ_CHECK(mesh_->Release() == 0, "the mesh outlives its last release");
    FUZZ_CHECK(standin::Objects(standin::Kind::Mesh).live() == 0, "a mesh is left");
  }

 private:
  template <typename T>
  T* Lock(HRESULT (ID3DXMesh::*lock)(DWORD, void**)) {
    void* data = nullptr;
    FUZZ_CHECK((mesh_->*lock)(0, &data) == D3D_OK && data != nullptr, "a lock failed");
    return static_cast<T*>(data);
  }
  std::vector<unsigned char> VertexBytes() {
    const size_t size = size_t{mesh_->GetNumVertices()} * mesh_->GetNumBytesPerVertex();
    const auto* data = Lock<unsigned char>(&ID3DXMesh::LockVertexBuffer);
    std::vector<unsigned char> bytes(data, data + size);
    mesh_->UnlockVertexBuffer();
    return bytes;
  }
  bool Wide() { return (mesh_->GetOptions() & D3DXMESH_32BIT) != 0; }
  // the index list in the mesh's own width, 16 or 32 bits an entry
  std::vector<DWORD> Indices() {
    const size_t count = 3 * size_t{mesh_->GetNumFaces()};
    std::vector<DWORD> indices(count);
    if (Wide()) {
      const DWORD* data = Lock<DWORD>(&ID3DXMesh::LockIndexBuffer);
      std::copy(data, data + count, indices.begin());
    } else {
      const WORD* data = Lock<WORD>(&ID3DXMesh::LockIndexBuffer);
      std::copy(data, data + count, indices.begin());
    }
    mesh_->UnlockIndexBuffer();
    return indices;
  }

  // Vertices as numbers (or raw bytes), indices mostly naming vertices of the
  // mesh, attributes mostly 0.
  void Fill() {
    const size_t size = size_t{mesh_->GetNumVertices()} * mesh_->GetNumBytesPerVertex();
    auto* vertices = Lock<unsigned char>(&ID3DXMesh::LockVertexBuffer);
    if (in_.Range(0, 3) == 0) {
      in_.Fill(vertices, size);
    } else {
      for (size_t at = 0; at + 4 <= size; at += 4) {
        const float f = in_.Empty() ? 0.0f : in_.Number();
        std::memcpy(vertices + at, &f, 4);
      }
    }
    mesh_->UnlockVertexBuffer();

    void* indices = Lock<void>(&ID3DXMesh::LockIndexBuffer);
    const DWORD vertexCount = mesh_->GetNumVertices();
    const bool anyIndex = in_.Range(0, 3) == 0;
    const bool wide = Wide();
    for (size_t i = 0; i < 3 * size_t{mesh_->GetNumFaces()}; ++i) {
      const DWORD index = anyIndex && in_.Range(0, 7) == 0 ? (wide ? in_.Integer<DWORD>() : in_.Integer<WORD>())
                                                           : in_.Range<DWORD>(0, vertexCount - 1);
      if (wide) {
        static_cast<DWORD*>(indices)[i] = index;
      } else {
        static_cast<WORD*>(indices)[i] = static_cast<WORD>(index);
      }
    }
    mesh_->UnlockIndexBuffer();

    if (in_.Range(0, 3) == 0) {
      DWORD* attributes = nullptr;
      FUZZ_CHECK(mesh_->LockAttributeBuffer(0, &attributes) == D3D_OK, "the attributes did not lock");
      for (DWORD face = 0; face < mesh_->GetNumFaces(); ++face) attributes[face] = in_.Range<DWORD>(0, 2);
      mesh_->UnlockAttributeBuffer();
    }
  }

  bool PassCanRun() {
    if (mesh_->GetNumBytesPerVertex() != sizeof(TangentVertex)) return false;
    const std::vector<DWORD> indices = Indices();
    return std::all_of(indices.begin(), indices.end(),
                       [this](DWORD index) { return index < mesh_->GetNumVertices(); });
  }

  // One pass, whose result and report follow from the mesh alone.
  void Pass(bool tangents) {
    const bool sound = PassCanRun();
    const std::vector<unsigned char> before = VertexBytes();
    const int result = tangents ? MyComputeTangents(mesh_) : MyComputeNormals(mesh_);
    const std::vector<standin::MessageBoxRecord> boxes = standin::TakeMessageBoxes();
    if (!sound) {
      FUZZ_CHECK(result == 1, "a pass ran on a mesh it cannot read");
      FUZZ_CHECK(boxes.size() == 1 && boxes[0].caption == (tangents ? kTangentsMessage : kNormalsMessage),
                 "a failed pass made %zu reports", boxes.size());
      // a failed pass leaves both buffers locked
      FUZZ_CHECK(mesh_->UnlockVertexBuffer() == D3D_OK && mesh_->UnlockIndexBuffer() == D3D_OK,
                 "a failed pass left a buffer unlocked");
      FUZZ_CHECK(VertexBytes() == before, "a failed pass changed a vertex");
      return;
    }
    FUZZ_CHECK(result == 0 && boxes.empty(), "a sound pass failed (%d, %zu reports)", result, boxes.size());
    const std::vector<unsigned char> after = VertexBytes();
    for (size_t i = 0; i < mesh_->GetNumVertices(); ++i) {
      TangentVertex was, is;
      std::memcpy(&was, &before[i * sizeof was], sizeof was);
      std::memcpy(&is, &after[i * sizeof is], sizeof is);
      FUZZ_CHECK(std::memcmp(&was.position, &is.position, sizeof was.position) == 0 &&
                     std::memcmp(&was.u, &is.u, 2 * sizeof(float)) == 0,
                 "a pass changed vertex %zu's position or texture coordinates", i);
      if (tangents) {
        FUZZ_CHECK(std::memcmp(&was.normal, &is.normal, sizeof was.normal) == 0, "the tangent pass wrote a normal");
      } else {
        FUZZ_CHECK(std::memcmp(&was.binormal, &is.binormal, 2 * sizeof was.binormal) == 0,
                   "the normal pass wrote a binormal or tangent");
      }
    }
  }

  // The wide core against the plain loop on this mesh's own data.
  // On a 32-bit mesh the 32-bit cores also run over the same list in 16 bits
  // where it fits, and give the same bits.
  void CompareNormalCores() {
    if (WideNormals() == nullptr || !PassCanRun()) return;
    const std::vector<unsigned char> bytes = VertexBytes();
    std::vector<TangentVertex> plain(mesh_->GetNumVertices()), wide;
    std::memcpy(plain.data(), bytes.data(), bytes.size());
    wide = plain;
    const std::vector<DWORD> indices = Indices();
    const int vertexCount = static_cast<int>(plain.size()), faceCount = static_cast<int>(mesh_->GetNumFaces());
    if (Wide()) {
      CalcNormals32(plain.data(), vertexCount, indices.data(), faceCount);
      WideNormals32()(wide.data(), vertexCount, indices.data(), faceCount);
      if (vertexCount <= 65536) {
        const std::vector<WORD> narrow(indices.begin(), indices.end());
        std::vector<TangentVertex> sixteen(plain.size());
        std::memcpy(sixteen.data(), bytes.data(), bytes.size());
        CalcNormals(sixteen.data(), vertexCount, narrow.data(), faceCount);
        FUZZ_CHECK(std::memcmp(sixteen.data(), plain.data(), bytes.size()) == 0 ||
                       !std::all_of(plain.begin(), plain.end(),
                                    [](const TangentVertex& v) { return !std::isnan(v.normal.x + v.normal.y + v.normal.z); }),
                   "the 32-bit core and the 16-bit one disagree");
      }
    } else {
      const std::vector<WORD> narrow(indices.begin(), indices.end());
      CalcNormals(plain.data(), vertexCount, narrow.data(), faceCount);
      WideNormals()(wide.data(), vertexCount, narrow.data(), faceCount);
    }
    for (int i = 0; i < vertexCount; ++i) {
      FUZZ_CHECK(SameVector(plain[i].normal, wide[i].normal), "vertex %d: plain (%a %a %a), wide (%a %a %a)", i,
                 plain[i].normal.x, plain[i].normal.y, plain[i].normal.z, wide[i].normal.x, wide[i].normal.y,
                 wide[i].normal.z);
    }
  }

  void Clone() {
    ID3DXMesh* clone = nullptr;
    static constexpr DWORD kOptions[] = {D3DXMESH_SYSTEMMEM, D3DXMESH_MANAGED, D3DXMESH_32BIT};
    const DWORD fvf = in_.Bool() ? TANGENT_LAYOUT : LayoutCode(in_);
    if (mesh_->CloneMeshFVF(in_.Pick(kOptions), fvf, TheDevice(), &clone) != D3D_OK) return;
    FUZZ_CHECK(clone != nullptr && clone->GetNumFaces() == mesh_->GetNumFaces() &&
                   clone->GetNumVertices() == mesh_->GetNumVertices() && clone->GetFVF() == fvf,
               "the clone's counts or layout differ");
    FUZZ_CHECK(mesh_->Release() == 0, "the source mesh outlives its release");
    mesh_ = clone;
  }

  void Draw() {
    IDirect3DDevice9* device = TheDevice();
    FUZZ_CHECK(device->BeginScene() == D3D_OK, "no scene");
    mesh_->DrawSubset(in_.Range<DWORD>(0, 2));
    device->EndScene();
  }

  FuzzInput& in_;
  ID3DXMesh* mesh_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  standin::CaptureMessageBoxes(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  MeshSession session(in);
  if (session.Create()) session.Run();
  session.Release();
  return 0;
}

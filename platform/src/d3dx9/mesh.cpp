// D3DX meshes: flexible-vertex-format meshes with 16-bit indices held in
// system memory.
//
// Provided: D3DXCreateMeshFVF, D3DXGetFVFVertexSize and an ID3DXMesh with real
// reference counting, its counts, layout and options, locks on the vertex,
// index and attribute data, CloneMeshFVF into another layout (every field
// copied by meaning) and DrawSubset through the device's user-pointer draw.
// Left out: 32-bit indices, adjacency, attribute sorting and tables,
// optimisation, vertex declarations, and the LASTBETA variants of blend
// weights. A layout code using any of those is refused.
// Choices where the library is silent: new index data, attributes and fields
// that only a clone's target layout has start at zero; a mesh needs at least
// one face and one vertex and at most 65,536 vertices (what 16-bit indices can
// name); locks nest, and an unlock with no lock outstanding is refused.
// Depends on: the device interface (a mesh holds a reference on its device and
// draws through SetFVF and DrawIndexedPrimitiveUP) and the test seams (fault
// injection for creation, cloning and the two locks, and a clone that keeps
// its source's layout; object accounting).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "d3dx9.h"
#include "standin/testing.h"

namespace {

constexpr DWORD kMaxTextureSets = 8;
constexpr DWORD kMaxVertices = 65536;

// What a layout code puts in a vertex: the byte offset of each field, or
// kAbsent when the layout has none.
constexpr UINT kAbsent = ~0u;

enum class PositionExtra { None, Rhw, W };

struct VertexLayout {
  UINT stride = 0;
  UINT position = kAbsent;  // x, y, z
  PositionExtra extraKind = PositionExtra::None;
  UINT extra = kAbsent;  // the rhw or w float after x, y, z
  UINT blendWeights = kAbsent;
  UINT blendWeightCount = 0;
  UINT normal = kAbsent;
  UINT pointSize = kAbsent;
  UINT diffuse = kAbsent;
  UINT specular = kAbsent;
  UINT textureSetCount = 0;
  std::array<UINT, kMaxTextureSets> textureSet{};
  std::array<UINT, kMaxTextureSets> textureSetFloats{};
};

// Position codes (bits 1..3 and 14), in the library's naming.
struct PositionCode {
  DWORD code;
  UINT bytes;
  PositionExtra extra;
  UINT blendWeights;
};
constexpr PositionCode kPositionCodes[] = {
    {0x0000, 0, PositionExtra::None, 0},  // no position
    {0x0002, 12, PositionExtra::None, 0},  // D3DFVF_XYZ
    {0x0004, 16, PositionExtra::Rhw, 0},   // D3DFVF_XYZRHW: x, y, z, rhw
    {0x0006, 16, PositionExtra::None, 1},  // D3DFVF_XYZB1
    {0x0008, 20, PositionExtra::None, 2},  // D3DFVF_XYZB2
    {0x000A, 24, PositionExtra::None, 3},  // D3DFVF_XYZB3
    {0x000C, 28, PositionExtra::None, 4},  // D3DFVF_XYZB4
    {0x000E, 32, PositionExtra::None, 5},  // D3DFVF_XYZB5
    {0x4002, 16, PositionExtra::W, 0},     // D3DFVF_XYZW: x, y, z, w
};

// Floats in texture set i by its two-bit size code at bits 16 + 2i.
constexpr UINT kTextureSetFloats[4] = {
    2,  // D3DFVF_TEXTUREFORMAT2
    3,  // D3DFVF_TEXTUREFORMAT3
    4,  // D3DFVF_TEXTUREFORMAT4
    1,  // D3DFVF_TEXTUREFORMAT1
};

constexpr DWORD kUnderstoodBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                                  D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;

// Lays out a vertex field by field in the library's order: position (with
// rhw/w and blend weights), normal, point size, diffuse, specular, texture
// sets. False for a code this library cannot lay out.
bool DecodeLayout(DWORD fvf, VertexLayout* layout) {
  if ((fvf & ~kUnderstoodBits) != 0) return false;
  const PositionCode* position = nullptr;
  for (const PositionCode& entry : kPositionCodes) {
    if (entry.code == (fvf & D3DFVF_POSITION_MASK)) position = &entry;
  }
  if (position == nullptr) return false;
  const DWORD textureSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (textureSets > kMaxTextureSets) return false;

  VertexLayout out;
  UINT offset = 0;
  if (position->bytes > 0) {
    out.position = 0;
    offset = 12;
    if (position->extra != PositionExtra::None) {
      out.extraKind = position->extra;
      out.extra = offset;
      offset += 4;
    }
    if (position->blendWeights > 0) {
      out.blendWeights = offset;
      out.blendWeightCount = position->blendWeights;
      offset += 4 * position->blendWeights;
    }
  }
  auto place = [&offset](DWORD flag, DWORD code, UINT bytes, UINT* field) {
    if (code & flag) {
      *field = offset;
      offset += bytes;
    }
  };
  place(D3DFVF_NORMAL, fvf, 12, &out.normal);
  place(D3DFVF_PSIZE, fvf, 4, &out.pointSize);
  place(D3DFVF_DIFFUSE, fvf, 4, &out.diffuse);
  place(D3DFVF_SPECULAR, fvf, 4, &out.specular);
  out.textureSetCount = textureSets;
  for (DWORD i = 0; i < textureSets; ++i) {
    out.textureSet[i] = offset;
    out.textureSetFloats[i] = kTextureSetFloats[(fvf >> (16 + 2 * i)) & 3];
    offset += 4 * out.textureSetFloats[i];
  }
  out.stride = offset;
  *layout = out;
  return true;
}

// Copies `bytes` from a field of `from` to the same field of `to` when both
// layouts have it.
void CopyField(std::byte* to, UINT toOffset, const std::byte* from, UINT fromOffset, UINT bytes) {
  if (toOffset == kAbsent || fromOffset == kAbsent || bytes == 0) return;
  std::memcpy(to + toOffset, from + fromOffset, bytes);
}

// Moves one vertex into another layout by meaning; `to` starts zeroed, so
// fields only the target has stay zero.
void ConvertVertex(std::byte* to, const VertexLayout& target, const std::byte* from,
                   const VertexLayout& source) {
  CopyField(to, target.position, from, source.position, 12);
  if (target.extraKind == source.extraKind) CopyField(to, target.extra, from, source.extra, 4);
  CopyField(to, target.blendWeights, from, source.blendWeights,
            4 * std::min(target.blendWeightCount, source.blendWeightCount));
  CopyField(to, target.normal, from, source.normal, 12);
  CopyField(to, target.pointSize, from, source.pointSize, 4);
  CopyField(to, target.diffuse, from, source.diffuse, 4);
  CopyField(to, target.specular, from, source.specular, 4);
  const UINT sets = std::min(target.textureSetCount, source.textureSetCount);
  for (UINT i = 0; i < sets; ++i) {
    CopyField(to, target.textureSet[i], from, source.textureSet[i],
              4 * std::min(target.textureSetFloats[i], source.textureSetFloats[i]));
  }
}

bool ValidCounts(DWORD numFaces, DWORD numVertices, DWORD options) {
  if (options & D3DXMESH_32BIT) return false;  // 32-bit indices are left out
  return numFaces > 0 && numVertices > 0 && numVertices <= kMaxVertices;
}

class Mesh final : public ID3DXMesh {
 public:
  // Throws std::bad_alloc when the data cannot be allocated; nothing is
  // counted or referenced then.
  Mesh(IDirect3DDevice9* device, DWORD options, DWORD fvf, const VertexLayout& layout, DWORD numFaces,
       DWORD numVertices)
      : device_(device),
        options_(options),
        fvf_(fvf),
        layout_(layout),
        numFaces_(numFaces),
        numVertices_(numVertices),
        vertices_(static_cast<size_t>(numVertices) * layout.stride),
        indices_(static_cast<size_t>(numFaces) * 3),
        attributes_(numFaces) {
    device_->AddRef();
    standin::CountCreated(standin::Kind::Mesh);
  }

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT DrawSubset(DWORD attribId) override {
    const size_t matching = static_cast<size_t>(std::count(attributes_.begin(), attributes_.end(), attribId));
    if (matching == 0) return D3D_OK;
    HRESULT result = device_->SetFVF(fvf_);
    if (FAILED(result)) return result;
    const WORD* indices = indices_.data();
    std::vector<WORD> subset;
    if (matching != attributes_.size()) {
      // only some faces carry the attribute: draw those from an index list of their own
      subset.reserve(matching * 3);
      for (size_t face = 0; face < attributes_.size(); ++face) {
        if (attributes_[face] != attribId) continue;
        subset.insert(subset.end(), indices_.begin() + face * 3, indices_.begin() + face * 3 + 3);
      }
      indices = subset.data();
    }
    return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, numVertices_, static_cast<UINT>(matching),
                                           indices, D3DFMT_INDEX16, vertices_.data(), layout_.stride);
  }

  DWORD GetNumFaces() override { return numFaces_; }
  DWORD GetNumVertices() override { return numVertices_; }
  DWORD GetFVF() override { return fvf_; }
  DWORD GetNumBytesPerVertex() override { return layout_.stride; }
  DWORD GetOptions() override { return options_; }
  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
  }

  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 device, LPD3DXMESH* cloneMesh) override {
    if (standin::ShouldFail(standin::Op::CloneMeshFVF)) return D3DERR_INVALIDCALL;
    VertexLayout target;
    if (device == nullptr || cloneMesh == nullptr || !DecodeLayout(fvf, &target) || target.stride == 0 ||
        !ValidCounts(numFaces_, numVertices_, options)) {
      return D3DERR_INVALIDCALL;
    }
    if (standin::ShouldFail(standin::Op::CloneMeshKeepsLayout)) {
      fvf = fvf_;
      target = layout_;
    }
    Mesh* clone = nullptr;
    try {
      clone = new Mesh(device, options, fvf, target, numFaces_, numVertices_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < numVertices_; ++i) {
      ConvertVertex(clone->vertices_.data() + static_cast<size_t>(i) * target.stride, target,
                    vertices_.data() + static_cast<size_t>(i) * layout_.stride, layout_);
    }
    clone->indices_ = indices_;
    clone->attributes_ = attributes_;
    *cloneMesh = clone;
    return D3D_OK;
  }

  HRESULT LockVertexBuffer(DWORD, LPVOID* data) override {
    if (standin::ShouldFail(standin::Op::LockVertexBuffer)) return D3DERR_INVALIDCALL;
    return Lock(vertices_.data(), &vertexLocks_, data);
  }
  HRESULT UnlockVertexBuffer() override { return Unlock(&vertexLocks_); }
  HRESULT LockIndexBuffer(DWORD, LPVOID* data) override {
    if (standin::ShouldFail(standin::Op::LockIndexBuffer)) return D3DERR_INVALIDCALL;
    return Lock(indices_.data(), &indexLocks_, data);
  }
  HRESULT UnlockIndexBuffer() override { return Unlock(&indexLocks_); }
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    ++attributeLocks_;
    *data = attributes_.data();
    return D3D_OK;
  }
  HRESULT UnlockAttributeBuffer() override { return Unlock(&attributeLocks_); }

 private:
  ~Mesh() override {
    device_->Release();
    standin::CountDestroyed(standin::Kind::Mesh);
  }

  static HRESULT Lock(void* buffer, unsigned* locks, LPVOID* data) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    ++*locks;
    *data = buffer;
    return D3D_OK;
  }
  static HRESULT Unlock(unsigned* locks) {
    if (*locks == 0) return D3DERR_INVALIDCALL;
    --*locks;
    return D3D_OK;
  }

  ULONG references_ = 1;
  IDirect3DDevice9* device_;
  DWORD options_;
  DWORD fvf_;
  VertexLayout layout_;
  DWORD numFaces_;
  DWORD numVertices_;
  std::vector<std::byte> vertices_;  // numVertices_ * stride bytes, zeroed
  std::vector<WORD> indices_;        // three per face, zeroed
  std::vector<DWORD> attributes_;    // one per face, all 0
  unsigned vertexLocks_ = 0;
  unsigned indexLocks_ = 0;
  unsigned attributeLocks_ = 0;
};

}  // namespace

UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf) {
  VertexLayout layout;
  return DecodeLayout(fvf, &layout) ? layout.stride : 0;
}

HRESULT WINAPI D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                 LPDIRECT3DDEVICE9 device, LPD3DXMESH* mesh) {
  if (standin::ShouldFail(standin::Op::CreateMeshFVF)) return D3DERR_INVALIDCALL;
  VertexLayout layout;
  if (device == nullptr || mesh == nullptr || !DecodeLayout(fvf, &layout) || layout.stride == 0 ||
      !ValidCounts(numFaces, numVertices, options)) {
    return D3DERR_INVALIDCALL;
  }
  try {
    *mesh = new Mesh(device, options, fvf, layout, numFaces, numVertices);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

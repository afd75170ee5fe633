// D3DX meshes: flexible-vertex-format meshes with 16-bit or 32-bit
// (D3DXMESH_32BIT) indices held in system memory.
//
// Provided: D3DXCreateMeshFVF, D3DXGetFVFVertexSize and an ID3DXMesh with real
// reference counting, its counts, layout and options, locks on the vertex,
// index and attribute data, CloneMeshFVF into another layout (every field
// copied by meaning) and DrawSubset through the device's user-pointer draw.
// Left out: adjacency, attribute sorting and tables,
// optimisation, vertex declarations, and the LASTBETA variants of blend
// weights. A layout code using any of those is refused.
// Choices where the library is silent: new index data, attributes and fields
// that only a clone's target layout has start at zero; a mesh needs at least
// one face and one vertex, and at most 65,536 vertices with 16-bit indices
// (what they can name) or 16,777,216 vertices and faces with 32-bit ones; a
// clone may change the index width, within those bounds; locks nest, and an
// unlock with no lock outstanding is refused.
// Depends on: the device interface (a mesh holds a reference on its device and
// draws through SetFVF and DrawIndexedPrimitiveUP), the layout codes as the
// device decodes them (d3d9/vertex_layout.h) and the test seams (fault
// injection for creation, cloning and the two locks, and a clone that keeps
// its source's layout; object accounting).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "d3d9/vertex_layout.h"
#include "d3dx9.h"
#include "standin/testing.h"
#include "internal.h"

namespace {

constexpr DWORD kMaxVertices = 65536;
constexpr DWORD kMaxVertices32 = 1u << 24;
constexpr DWORD kMaxFaces32 = 1u << 24;

using standin::internal::DecodeVertexLayout;
using standin::internal::kAbsent;
using standin::internal::VertexLayout;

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
  // rhw and w mean different things: only a float of the same kind is copied
  if (target.positionKind == source.positionKind) CopyField(to, target.extra, from, source.extra, 4);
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
  if (numFaces == 0 || numVertices == 0) return false;
  if (options & D3DXMESH_32BIT) return numVertices <= kMaxVertices32 && numFaces <= kMaxFaces32;
  return numVertices <= kMaxVertices;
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
        vertices_(static_cast<size_t>(numVertices) * layout.size),
        indices_((options & D3DXMESH_32BIT) ? 0 : static_cast<size_t>(numFaces) * 3),
        indices32_((options & D3DXMESH_32BIT) ? static_cast<size_t>(numFaces) * 3 : 0),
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
    return Wide() ? DrawFaces(attribId, indices32_, D3DFMT_INDEX32) : DrawFaces(attribId, indices_, D3DFMT_INDEX16);
  }

  DWORD GetNumFaces() override { return numFaces_; }
  DWORD GetNumVertices() override { return numVertices_; }
  DWORD GetFVF() override { return fvf_; }
  DWORD GetNumBytesPerVertex() override { return layout_.size; }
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
    if (device == nullptr || cloneMesh == nullptr || !DecodeVertexLayout(fvf, &target) || target.size == 0 ||
        !ValidCounts(numFaces_, numVertices_, options)) {
      return D3DERR_INVALIDCALL;
    }
    // 32-bit indices naming a vertex that 16-bit ones cannot name stay 32-bit
    if (Wide() && !(options & D3DXMESH_32BIT) &&
        std::any_of(indices32_.begin(), indices32_.end(), [](DWORD index) { return index > 0xFFFF; })) {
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
      standin::internal::NoteOutOfMemory();
      return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < numVertices_; ++i) {
      ConvertVertex(clone->vertices_.data() + static_cast<size_t>(i) * target.size, target,
                    vertices_.data() + static_cast<size_t>(i) * layout_.size, layout_);
    }
    // the index list as it is, in the clone's width
    if (clone->Wide()) {
      if (Wide()) clone->indices32_ = indices32_;
      else std::copy(indices_.begin(), indices_.end(), clone->indices32_.begin());
    } else {
      if (!Wide()) clone->indices_ = indices_;
      else std::transform(indices32_.begin(), indices32_.end(), clone->indices_.begin(),
                          [](DWORD index) { return static_cast<WORD>(index); });
    }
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
    return Lock(Wide() ? static_cast<void*>(indices32_.data()) : static_cast<void*>(indices_.data()), &indexLocks_,
                data);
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
  bool Wide() const { return (options_ & D3DXMESH_32BIT) != 0; }

  // The faces carrying `attribId`, from the index list of the mesh's width.
  template <typename Index>
  HRESULT DrawFaces(DWORD attribId, const std::vector<Index>& all, D3DFORMAT format) {
    const size_t matching = static_cast<size_t>(std::count(attributes_.begin(), attributes_.end(), attribId));
    if (matching == 0) return D3D_OK;
    HRESULT result = device_->SetFVF(fvf_);
    if (FAILED(result)) return result;
    const Index* indices = all.data();
    std::vector<Index> subset;
    if (matching != attributes_.size()) {
      // only some faces carry the attribute: draw those from an index list of their own
      try {
        subset.reserve(matching * 3);
      } catch (const std::bad_alloc&) {
        standin::internal::NoteOutOfMemory();
        return E_OUTOFMEMORY;
      }
      for (size_t face = 0; face < attributes_.size(); ++face) {
        if (attributes_[face] != attribId) continue;
        subset.insert(subset.end(), all.begin() + face * 3, all.begin() + face * 3 + 3);
      }
      indices = subset.data();
    }
    return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, numVertices_, static_cast<UINT>(matching),
                                           indices, format, vertices_.data(), layout_.size);
  }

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
  std::vector<std::byte> vertices_;  // numVertices_ * layout_.size bytes, zeroed
  std::vector<WORD> indices_;        // three per face, zeroed; empty when 32-bit
  std::vector<DWORD> indices32_;     // three per face, zeroed; empty when 16-bit
  std::vector<DWORD> attributes_;    // one per face, all 0
  unsigned vertexLocks_ = 0;
  unsigned indexLocks_ = 0;
  unsigned attributeLocks_ = 0;
};

}  // namespace

UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf) {
  VertexLayout layout;
  return DecodeVertexLayout(fvf, &layout) ? layout.size : 0;
}

HRESULT WINAPI D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                 LPDIRECT3DDEVICE9 device, LPD3DXMESH* mesh) {
  if (standin::ShouldFail(standin::Op::CreateMeshFVF)) return D3DERR_INVALIDCALL;
  VertexLayout layout;
  if (device == nullptr || mesh == nullptr || !DecodeVertexLayout(fvf, &layout) || layout.size == 0 ||
      !ValidCounts(numFaces, numVertices, options)) {
    return D3DERR_INVALIDCALL;
  }
  try {
    *mesh = new Mesh(device, options, fvf, layout, numFaces, numVertices);
  } catch (const std::bad_alloc&) {
    standin::internal::NoteOutOfMemory();
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

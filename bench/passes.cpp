// The normal and tangent cores on the sphere and on a 256 x 256 grid
// (65,536 vertices, 130,050 faces), beside a pass that only reads every vertex
// and index once: the memory floor the cores are compared with. The per_face
// counter is the time per face; divide a core's by the floor's of the same
// mesh, in the same run, for the ratio. Normals and Tangents are the plain
// loops; WideNormals is the wide form MyComputeNormals runs where the
// processor has it, which must stay at least 1.5 times as fast as the plain
// loop on both meshes to keep its place.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <d3dx9.h>

#include "draw.h"
#include "grid.h"
#include "vertex.h"

namespace {

using Mesh = GridMesh;

// A sphere of the program's shape (16 rings of 15 vertices, 450 faces), made
// here without a device: the timing needs its shape, not its exact bits.
Mesh MakeSphere() {
  Mesh mesh;
  const float ringStep = 0.20943952f, columnStep = 0.41887903f, textureStep = 0.06666667f;
  for (int r = 0; r < 16; ++r) {
    const float s = std::sin(r * ringStep), c = std::cos(r * ringStep);
    for (int j = 0; j < 15; ++j) {
      const float dx = std::sin(j * columnStep) * s, dz = std::cos(j * columnStep) * s;
      mesh.vertices.push_back(TangentVertex{{5 * dx, 5 * c, 5 * dz}, {dx, c, dz}, 1 - j * textureStep,
                                            r * textureStep, {}, {}});
    }
  }
  for (int b = 0; b < 15; ++b) {
    for (int l = 0; l < 15; ++l) {
      const int n = (l + 1) % 15;
      const WORD ul = static_cast<WORD>(15 * b + l), ur = static_cast<WORD>(15 * b + n);
      const WORD ll = static_cast<WORD>(15 * (b + 1) + l), lr = static_cast<WORD>(15 * (b + 1) + n);
      if (b < 14) {
        mesh.indices.insert(mesh.indices.end(), {ul, ll, lr});
      } else {
        mesh.indices.insert(mesh.indices.end(), {ul, lr, ur});
      }
      mesh.indices.insert(mesh.indices.end(), {ul, lr, ur});
    }
  }
  return mesh;
}

Mesh& Sphere() {
  static Mesh mesh = MakeSphere();
  return mesh;
}
Mesh& Grid() {
  static Mesh mesh = MakeGrid(256);
  return mesh;
}

void PerFace(benchmark::State& state, const Mesh& mesh) {
  state.counters["per_face"] =
      benchmark::Counter(mesh.faceCount(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every byte of the vertex array and the index list read once, summed as
// integers so that no chain of float additions stands in for memory speed.
void ReadFloor(benchmark::State& state, Mesh& mesh) {
  // 56 bytes a vertex: seven 8-byte words, summed in independent lanes
  const size_t words = mesh.vertices.size() * sizeof(TangentVertex) / sizeof(uint64_t);
  const size_t indexWords = mesh.indices.size() * sizeof(WORD) / sizeof(uint64_t);
  for (auto _ : state) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(mesh.vertices.data());
    const auto* indexBytes = reinterpret_cast<const unsigned char*>(mesh.indices.data());
    uint64_t lanes[4] = {0, 0, 0, 0};
    auto read = [](const unsigned char* at) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      return word;
    };
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
      for (int k = 0; k < 4; ++k) lanes[k] += read(bytes + 8 * (i + k));
    }
    for (; i < words; ++i) lanes[0] += read(bytes + 8 * i);
    for (size_t j = 0; j < indexWords; ++j) lanes[j & 3] += read(indexBytes + 8 * j);
    for (size_t j = indexWords * 4; j < mesh.indices.size(); ++j) lanes[0] += mesh.indices[j];
    const uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    benchmark::DoNotOptimize(sum);
  }
  PerFace(state, mesh);
}

// one core on one mesh; a wide form this processor lacks is skipped
void Core(benchmark::State& state, PassCore core, Mesh& mesh) {
  if (core == nullptr) {
    state.SkipWithError("no wide form on this processor");
    return;
  }
  for (auto _ : state) {
    core(mesh.vertices.data(), mesh.vertexCount(), mesh.indices.data(), mesh.faceCount());
    benchmark::ClobberMemory();
  }
  PerFace(state, mesh);
}

BENCHMARK_CAPTURE(ReadFloor, sphere, Sphere());
BENCHMARK_CAPTURE(Core, Normals/sphere, CalcNormals, Sphere());
BENCHMARK_CAPTURE(Core, WideNormals/sphere, WideNormals(), Sphere());
BENCHMARK_CAPTURE(Core, Tangents/sphere, CalcTangents, Sphere());
BENCHMARK_CAPTURE(ReadFloor, grid256, Grid());
BENCHMARK_CAPTURE(Core, Normals/grid256, CalcNormals, Grid());
BENCHMARK_CAPTURE(Core, WideNormals/grid256, WideNormals(), Grid());
BENCHMARK_CAPTURE(Core, Tangents/grid256, CalcTangents, Grid());

}  // namespace

BENCHMARK_MAIN();

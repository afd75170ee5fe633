// What is wrong with a mesh's tangent frames, in numbers: per vertex its
// handedness, the tangent an engine would store, the angles between its three
// vectors and what its faces are like; per face its texture determinant, its
// area and the two vectors the tangent pass adds for it. Everything is read
// from the prepared vertices and the passes' own per-face arithmetic
// (GradientsOfFace, draw.h) over plain arrays; nothing here changes a vertex.
//
// Naming as everywhere in this program: the binormal B follows growing u, the
// tangent T growing v, N is the normal.
//
// Every figure is formed from IEEE additions, multiplications, divisions and
// square roots in a fixed order (the angles too: their arc tangent is this
// file's own, not the C library's), so the numbers have the same bits on
// every processor.
#pragma once

#include <cstdint>
#include <vector>

#include "vertex.h"

struct FaceDiagnostics {
  uint32_t corners[3];
  float determinant;     // du1*dv2 - du2*dv1 from corner 0, as the tangent pass forms it
  float area;            // half the length of the normal pass's cross product
  D3DXVECTOR3 binormal;  // the face's S, along growing u, as the tangent pass adds it
  D3DXVECTOR3 tangent;   // the face's T, along growing v
  float binormalWeight;  // |S|: the weight the face has in its corners' binormals
  float tangentWeight;   // |T|
  bool zeroArea;         // the cross product is the zero vector
  bool degenerateUv;     // 1 / determinant is not finite: S and T are not either
  bool mirrored;         // determinant < 0
};

struct VertexDiagnostics {
  // w = sign((N x B) . T): 1 or -1; 0 where the product is zero (a zero
  // vector, or B and T along one line), NaN where it is not a number
  float handedness;
  // B made orthogonal to N (Gram-Schmidt) and normalised, as engines store it
  // with w (glTF's TANGENT layout); the zero vector where nothing is left of B
  D3DXVECTOR3 storedTangent;
  // degrees, 0 to 180; NaN where a vector is zero or not finite
  float angleNormalBinormal;
  float angleNormalTangent;
  float angleBinormalTangent;
  float skew;    // the largest of the three angles' distances from 90 degrees
  bool finite;   // N, B and T all finite
  bool zeroVector;  // N, B or T is the zero vector (a vertex no face uses has all three)
  int faces;     // faces naming the vertex (a face naming it twice counts twice)
  int mirroredFaces;
  int degenerateFaces;  // of them, with a degenerate texture mapping
  bool seam;     // faces of both determinant signs meet here
  // against a file's own tangents (NaN and false when the file has none):
  // the angle between its xyz and storedTangent, and whether its w is the one
  // the file's convention gives this frame (see FileHandedness)
  float fileTangentAngle;
  bool fileHandednessAgrees;

  // what a view marks in a colour of its own: a frame that is not finite,
  // has a zero vector, or is a corner of a face with a degenerate mapping
  bool Flagged() const { return !finite || zeroVector || degenerateFaces > 0; }
};

// A file's TANGENT w is the handedness of (N, its tangent, its bitangent =
// cross(N, tangent) * w). In glTF the bitangent points up the texture (the +Y
// of its normal maps) while v grows down it, from the top-left origin: for
// texture coordinates read as stored, the w a file should hold is -w.
float FileHandedness(float handedness);

struct FrameDiagnostics {
  std::vector<VertexDiagnostics> vertices;
  std::vector<FaceDiagnostics> faces;
  bool hasFileTangents = false;
};

// vertices:     vertexCount prepared vertices (normals and frames computed)
// indices:      3 * faceCount corners, each below vertexCount (as the passes require)
// fileTangents: null, or 4 floats a vertex (x, y, z, w) as the file stores them
FrameDiagnostics DiagnoseFrames(const TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount,
                                const float* fileTangents = nullptr);
FrameDiagnostics DiagnoseFrames(const TangentVertex* vertices, int vertexCount, const uint32_t* indices,
                                int faceCount, const float* fileTangents = nullptr);

// The same of a prepared mesh (16- or 32-bit indices), between a read-only
// lock of its buffers and their unlock. False when a buffer could not be
// locked or the mesh has another vertex layout; `out` is then left as it was.
bool DiagnoseMesh(ID3DXMesh* mesh, const float* fileTangents, FrameDiagnostics* out);

// The angle between two vectors in degrees, from an arc tangent of |a x b|
// over a . b in double precision; NaN when either is zero or not finite.
double AngleDegrees(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// What a build pipeline asks of a mesh: the counts, the worst vertex, and
// whether it passes.
struct FrameCheck {
  int vertices = 0;
  int faces = 0;
  int nonFinite = 0;
  int firstNonFinite = -1;
  int degenerateUvFaces = 0;
  int zeroAreaFaces = 0;
  int mirroredFaces = 0;
  int seamVertices = 0;
  int negativeHandedness = 0;
  float largestSkew = 0.0f;  // over the finite frames; NaN when there is none
  int largestSkewVertex = -1;
  // with a file's tangents
  int fileTangents = 0;       // vertices compared
  int disagreements = 0;      // beyond the tolerance, of the other w, or not comparable
  float largestAngle = 0.0f;  // the largest finite angle among the disagreements
  int largestAngleVertex = -1;  // -1: none of them has one
  bool passed = true;  // every frame finite and no disagreement
};

// toleranceDegrees: the angle a file's tangent may be off the stored tangent
FrameCheck CheckFrames(const FrameDiagnostics& diagnostics, float toleranceDegrees);

// The frame diagnostics (frame_diagnostics.h): one walk over the faces, with
// the tangent pass's own per-face step, then one over the vertices.
//
// The angles come from atan2(|a x b|, a . b), which keeps its accuracy near
// 0 and 180 degrees where acos of a dot product loses it (Kahan, "How Futile
// are Mindless Assessments of Roundoff in Floating-Point Computation?", 2006).
// The arc tangent is written out here with two argument reductions and a
// short series, so that it rounds alike everywhere.
#include "frame_diagnostics.h"

#include <cmath>
#include <limits>

#include "draw.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stands for "no figure" in the results; each ordered comparison with it is false, which the tests
// below rely on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Exact comparison: a negative zero counts as zero, a very short vector does not, and a vector
// with a NaN component does not either.
bool Zero(const D3DXVECTOR3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The brackets fix the order of the additions, and with it the rounding.
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const D3DXVECTOR3& v) { return std::sqrt(Dot(v, v)); }

// arc tangent of t, |t| <= 1
double AtanUnit(double t) {
  const double sign = t < 0.0 ? -1.0 : 1.0;
  double x = t * sign;
  // atan(x) = pi/4 + atan((x - 1) / (x + 1)) brings x to |x| <= tan(pi/8)
  double offset = 0.0;
  // The bound is tan(pi/8). For t = 1 the reduction gives x = 0 and an offset of pi/4, so the
  // series adds nothing.
  if (x > 0.41421356237309503) {
    offset = kPi / 4.0;
    x = (x - 1.0) / (x + 1.0);
  }
  // atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))) brings it to |x| <= 0.199
  x = x / (1.0 + std::sqrt(1.0 + x * x));
  // x - x^3/3 + x^5/5 - ...: the 15th term is below 1e-17 of the first
  const double x2 = x * x;
  double series = 0.0;
  // Horner's scheme from the smallest term, k = 14 (1/29), down to k = 0 (1). The odd factor x is
  // left out here and multiplied in below, with the 2 of the half-angle step.
  for (int k = 14; k >= 0; --k) series = (k % 2 == 0 ? 1.0 : -1.0) / (2.0 * k + 1.0) + x2 * series;
  return sign * (offset + 2.0 * x * series);
}

// atan2(y, x) for y >= 0, in radians, 0 to pi
double Atan2Upper(double y, double x) {
  // Each branch divides the smaller magnitude by the larger, so AtanUnit gets at most 1 in
  // magnitude. For y = 1, x = -1 the second gives pi - pi/4, 135 degrees. Both zero would be 0/0;
  // AngleDegrees turns zero vectors away first.
  if (x > 0.0 && y <= x) return AtanUnit(y / x);
  if (x < 0.0 && y <= -x) return kPi - AtanUnit(y / -x);
  return kPi / 2.0 - AtanUnit(x / y);  // y >= |x| > 0 or y > 0
}

template <typename Index>
FrameDiagnostics Diagnose(const TangentVertex* vertices, int vertexCount, const Index* indices, int faceCount,
                          const float* fileTangents) {
  FrameDiagnostics result;
  result.hasFileTangents = fileTangents != nullptr;
  // A negative count becomes 0 here; cast directly to size_t it would turn into a huge one.
  const size_t vertexTotal = vertexCount > 0 ? static_cast<size_t>(vertexCount) : 0;
  const size_t faceTotal = faceCount > 0 ? static_cast<size_t>(faceCount) : 0;
  result.vertices.assign(vertexTotal, VertexDiagnostics{});
  result.faces.reserve(faceTotal);
  // Kept beside the result because it only serves the seam test in the vertex loop, which
  // therefore has to run after the face loop.
  std::vector<int> positiveFaces(vertexTotal, 0);

  for (size_t f = 0; f < faceTotal; ++f) {
    const Index* corner = indices + 3 * f;
    const TangentVertex &v0 = vertices[corner[0]], &v1 = vertices[corner[1]], &v2 = vertices[corner[2]];
    FaceDiagnostics face{};
    for (int k = 0; k < 3; ++k) face.corners[k] = static_cast<uint32_t>(corner[k]);

    // what the tangent pass adds into the corners' sums
    const FaceGradients gradients = GradientsOfFace(v0, v1, v2);
    face.determinant = gradients.determinant;
    face.binormal = gradients.s;
    face.tangent = gradients.t;
    face.binormalWeight = Length(gradients.s);
    face.tangentWeight = Length(gradients.t);
    // Testing the reciprocal catches more than a determinant of 0: one of 1e-39 also overflows a
    // float when inverted.
    face.degenerateUv = !std::isfinite(1.0f / gradients.determinant);
    face.mirrored = gradients.determinant < 0.0f;

    // the normal pass's cross product, before it is normalised
    const D3DXVECTOR3 n = Cross(v1.position - v0.position, v2.position - v0.position);
    face.zeroArea = Zero(n);
    // Legs of 3 and 4 at a right angle give a cross product of length 12 and an area of 6.
    face.area = 0.5f * Length(n);

    for (int k = 0; k < 3; ++k) {
      VertexDiagnostics& vertex = result.vertices[corner[k]];
      ++vertex.faces;
      if (face.mirrored) ++vertex.mirroredFaces;
      if (face.degenerateUv) ++vertex.degenerateFaces;
      if (gradients.determinant > 0.0f) ++positiveFaces[corner[k]];
    }
    result.faces.push_back(face);
  }

  for (size_t i = 0; i < vertexTotal; ++i) {
    const TangentVertex& v = vertices[i];
    VertexDiagnostics& d = result.vertices[i];
    d.finite = Finite(v.normal) && Finite(v.binormal) && Finite(v.tangent);
    d.zeroVector = Zero(v.normal) || Zero(v.binormal) || Zero(v.tangent);
    // Faces whose determinant is zero or NaN count for neither sign, so they cannot make a seam.
    d.seam = d.mirroredFaces > 0 && positiveFaces[i] > 0;

    // With N = (0,0,1) and B = (1,0,0), N x B is (0,1,0): T = (0,1,0) gives 1, T = (0,-1,0) gives
    // -1.
    const float triple = Dot(Cross(v.normal, v.binormal), v.tangent);
    d.handedness = triple > 0.0f ? 1.0f : triple < 0.0f ? -1.0f : triple == 0.0f ? 0.0f : kNaN;

    // Gram-Schmidt: B less its part along N, normalised
    const D3DXVECTOR3 along = Dot(v.normal, v.binormal) * v.normal;
    // This is orthogonal to N only if N has unit length. N = (0,0,1) and B = (0.6,0,0.8) leave
    // (0.6,0,0), which is stored as (1,0,0).
    const D3DXVECTOR3 rest = v.binormal - along;
    const float length = Length(rest);
    d.storedTangent = length > 0.0f ? D3DXVECTOR3(rest.x / length, rest.y / length, rest.z / length)
                      : length == 0.0f ? D3DXVECTOR3(0.0f, 0.0f, 0.0f)
                                       : D3DXVECTOR3(kNaN, kNaN, kNaN);

    const double nb = AngleDegrees(v.normal, v.binormal);
    const double nt = AngleDegrees(v.normal, v.tangent);
    const double bt = AngleDegrees(v.binormal, v.tangent);
    d.angleNormalBinormal = static_cast<float>(nb);
    d.angleNormalTangent = static_cast<float>(nt);
    d.angleBinormalTangent = static_cast<float>(bt);
    // NaN is tested first because fmax drops a NaN operand and would hide a missing angle. Angles
    // of 88, 90 and 95 give a skew of 5.
    d.skew = std::isnan(nb) || std::isnan(nt) || std::isnan(bt)
                 ? kNaN
                 : static_cast<float>(std::fmax(std::fabs(nb - 90.0), std::fmax(std::fabs(nt - 90.0), std::fabs(bt - 90.0))));

    d.fileTangentAngle = kNaN;
    d.fileHandednessAgrees = false;
    if (fileTangents != nullptr) {
      const float* stored = fileTangents + 4 * i;
      d.fileTangentAngle = static_cast<float>(AngleDegrees(D3DXVECTOR3(stored[0], stored[1], stored[2]), d.storedTangent));
      const float fileW = stored[3] > 0.0f ? 1.0f : stored[3] < 0.0f ? -1.0f : 0.0f;
      // Only the signs are compared. Without the test for 0, a file w of 0 would agree with a
      // frame whose handedness is 0.
      d.fileHandednessAgrees = fileW != 0.0f && fileW == FileHandedness(d.handedness);
    }
  }
  return result;
}

}  // namespace

float FileHandedness(float handedness) { return -handedness; }

// The inputs need no unit length: both lengths scale sine and cosine alike and cancel in the
// quotient. Products of finite floats cannot overflow in double. (1,0,0) and (1,1,0) give 1 over
// 1, 45 degrees.
double AngleDegrees(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  if (!Finite(a) || !Finite(b) || Zero(a) || Zero(b)) return std::numeric_limits<double>::quiet_NaN();
  const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
  const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  const double sine = std::sqrt((cx * cx + cy * cy) + cz * cz);
  const double cosine = (ax * bx + ay * by) + az * bz;
  return Atan2Upper(sine, cosine) * (180.0 / kPi);
}

FrameDiagnostics DiagnoseFrames(const TangentVertex* vertices, int vertexCount, const WORD* indices, int faceCount,
                                const float* fileTangents) {
  return Diagnose(vertices, vertexCount, indices, faceCount, fileTangents);
}

FrameDiagnostics DiagnoseFrames(const TangentVertex* vertices, int vertexCount, const uint32_t* indices,
                                int faceCount, const float* fileTangents) {
  return Diagnose(vertices, vertexCount, indices, faceCount, fileTangents);
}

bool DiagnoseMesh(ID3DXMesh* mesh, const float* fileTangents, FrameDiagnostics* out) {
  // Checked before any lock, since the cast below steps through the buffer by the size of
  // TangentVertex.
  if (mesh->GetNumBytesPerVertex() != sizeof(TangentVertex)) return false;
  void* vertexData = nullptr;
  if (mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertexData) != D3D_OK) return false;
  void* indexData = nullptr;
  if (mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData) != D3D_OK) {
    mesh->UnlockVertexBuffer();
    return false;
  }
  const auto* vertices = static_cast<const TangentVertex*>(vertexData);
  const int vertexCount = static_cast<int>(mesh->GetNumVertices());
  const int faceCount = static_cast<int>(mesh->GetNumFaces());
  // The result vectors allocate and may throw; both buffers must be unlocked before the exception
  // travels on, and `out` is not yet assigned then.
  try {
    *out = (mesh->GetOptions() & D3DXMESH_32BIT) != 0
               ? DiagnoseFrames(vertices, vertexCount, static_cast<const uint32_t*>(indexData), faceCount, fileTangents)
               : DiagnoseFrames(vertices, vertexCount, static_cast<const WORD*>(indexData), faceCount, fileTangents);
  } catch (...) {
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    throw;
  }
  mesh->UnlockIndexBuffer();
  mesh->UnlockVertexBuffer();
  return true;
}

FrameCheck CheckFrames(const FrameDiagnostics& diagnostics, float toleranceDegrees) {
  FrameCheck check;
  check.vertices = static_cast<int>(diagnostics.vertices.size());
  check.faces = static_cast<int>(diagnostics.faces.size());
  for (const FaceDiagnostics& face : diagnostics.faces) {
    check.degenerateUvFaces += face.degenerateUv;
    check.zeroAreaFaces += face.zeroArea;
    check.mirroredFaces += face.mirrored;
  }
  // Lets the first usable skew be taken even when it is 0, so a mesh of exact right angles still
  // names a vertex.
  bool anySkew = false;
  for (int i = 0; i < check.vertices; ++i) {
    const VertexDiagnostics& d = diagnostics.vertices[static_cast<size_t>(i)];
    if (!d.finite) {
      // The count before the increment is 0 only once, which keeps the lowest index.
      if (check.nonFinite++ == 0) check.firstNonFinite = i;
    }
    check.seamVertices += d.seam;
    check.negativeHandedness += d.handedness < 0.0f;
    // A finite frame with a zero vector has a NaN skew and is passed over. Equal skews keep the
    // earlier vertex.
    if (d.finite && !std::isnan(d.skew)) {
      if (!anySkew || d.skew > check.largestSkew) {
        check.largestSkew = d.skew;
        check.largestSkewVertex = i;
      }
      anySkew = true;
    }
    if (diagnostics.hasFileTangents) {
      ++check.fileTangents;
      // NaN is never within the tolerance
      const bool within = d.fileTangentAngle <= toleranceDegrees;
      if (!within || !d.fileHandednessAgrees) {
        ++check.disagreements;
        const float angle = d.fileTangentAngle;
        // A vertex can be here for its w alone, so the largest angle may lie within the tolerance.
        if (!std::isnan(angle) && (check.largestAngleVertex < 0 || angle > check.largestAngle)) {
          check.largestAngle = angle;
          check.largestAngleVertex = i;
        }
      }
    }
  }
  if (!anySkew) check.largestSkew = std::numeric_limits<float>::quiet_NaN();
  // Degenerate, mirrored and zero-area faces, seams and skew are reported but do not decide the
  // result; a mesh without vertices passes.
  check.passed = check.nonFinite == 0 && check.disagreements == 0;
  return check;
}

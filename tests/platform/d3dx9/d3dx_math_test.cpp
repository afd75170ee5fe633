// The D3DX matrix builders and vector helpers against the documented
// formulas (row vectors, left-handed).
#include <gtest/gtest.h>

#include <cmath>

#include <d3dx9.h>

namespace {

// single-precision results of a few operations each
constexpr float kTolerance = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& got, const float (&want)[4][4], const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want[r][c], kTolerance) << what << " [" << r << "][" << c << "]";
}

D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

TEST(D3DXMath, LookAtBuildsTheLeftHandedBasisFromEyeTargetAndUp) {
  struct Case {
    D3DXVECTOR3 eye, at, up;
  };
  const Case cases[] = {
      {{0, 0, -20}, {0, 0, 0}, {0, 1, 0}},  // the viewer's camera
      {{0, 0, 7}, {0, 0, 0}, {0, 1, 0}},    // zoom past the origin: looking back
      {{3, -2, 5}, {1, 4, -1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 z = c.at - c.eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, &c.up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    const float want[4][4] = {{x.x, y.x, z.x, 0},
                              {x.y, y.y, z.y, 0},
                              {x.z, y.z, z.z, 0},
                              {-D3DXVec3Dot(&x, &c.eye), -D3DXVec3Dot(&y, &c.eye), -D3DXVec3Dot(&z, &c.eye), 1}};
    D3DXMATRIX view;
    EXPECT_EQ(D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up), &view);
    ExpectMatrixNear(view, want, "look-at");
    // the eye goes to the origin and the target onto +z at its distance
    const D3DXVECTOR3 eyeSeen = Transform(c.eye, view), atSeen = Transform(c.at, view);
    EXPECT_NEAR(D3DXVec3Length(&eyeSeen), 0.0f, 1e-4f);
    const D3DXVECTOR3 toTarget = c.at - c.eye;
    EXPECT_NEAR(atSeen.z, D3DXVec3Length(&toTarget), 1e-4f);
    EXPECT_NEAR(atSeen.x, 0.0f, 1e-4f);
    EXPECT_NEAR(atSeen.y, 0.0f, 1e-4f);
  }
  // the viewer's camera numerically: identity rotation, z shifted by 20
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, -20), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  const float viewer[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 20, 1}};
  ExpectMatrixNear(view, viewer, "viewer camera");
  // zoom of exactly 0: the eye on the target gives a degenerate, all-zero basis
  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXMatrixLookAtLH(&view, &origin, &origin, &up);
  const float degenerate[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
  ExpectMatrixNear(view, degenerate, "eye on target");
}

TEST(D3DXMath, PerspectiveFovHasTheDocumentedEntries) {
  const float fov = D3DX_PI / 4, zn = 1.0f, zf = 500.0f;
  for (float aspect : {1.0f, 4.0f / 3.0f}) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, fov, aspect, zn, zf);
    const float ys = 1.0f / std::tan(fov / 2), xs = ys / aspect;
    const float want[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}};
    ExpectMatrixNear(p, want, "perspective");
    // the near and far planes map to depth 0 and 1
    EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, zn), p).z, 0.0f, kTolerance);
    EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, zf), p).z, 1.0f, kTolerance);
  }
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 4, 1.0f, 1.0f, 500.0f);
  EXPECT_NEAR(p._11, 2.4142135f, kTolerance);  // cot(pi/8)
}

TEST(D3DXMath, YawPitchRollTurnsRollThenPitchThenYaw) {
  const float yaw = 0.7f, pitch = 90.0f, roll = -0.3f;  // ninety radians, as the viewer passes
  D3DXMATRIX rz, rx, ry, zx, want, got;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMatrixMultiply(&zx, &rz, &rx);
  D3DXMatrixMultiply(&want, &zx, &ry);
  D3DXMatrixRotationYawPitchRoll(&got, yaw, pitch, roll);
  float w[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) w[r][c] = want.m[r][c];
  ExpectMatrixNear(got, w, "yaw pitch roll");

  // each elementary rotation turns a unit axis the left-handed way
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, FLOAT);
    D3DXVECTOR3 from, to;
  };
  const Case cases[] = {
      {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rotate(&m, D3DX_PI / 2);
    const D3DXVECTOR3 turned = Transform(c.from, m);
    EXPECT_NEAR(turned.x, c.to.x, kTolerance);
    EXPECT_NEAR(turned.y, c.to.y, kTolerance);
    EXPECT_NEAR(turned.z, c.to.z, kTolerance);
  }
  // roll first: the x axis rolled a quarter turn about z, then yawed about y, stays on y
  D3DXMatrixRotationYawPitchRoll(&got, D3DX_PI / 2, 0.0f, D3DX_PI / 2);
  const D3DXVECTOR3 x = Transform(D3DXVECTOR3(1, 0, 0), got);
  EXPECT_NEAR(x.y, 1.0f, kTolerance);
}

TEST(D3DXMath, NormalizeWorksInPlace) {
  D3DXVECTOR3 v(3, 0, 4);
  D3DXVec3Normalize(&v, &v);  // in place, as the passes call it
  EXPECT_NEAR(v.x, 0.6f, kTolerance);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_NEAR(v.z, 0.8f, kTolerance);
}

TEST(D3DXMath, NormalizeLeavesTheZeroVectorZero) {
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&zero, &zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
}

TEST(D3DXMath, ProductMayBeWrittenOverEitherOperand) {
  D3DXMATRIX a, b, expected;
  D3DXMatrixRotationX(&a, 0.3f);
  D3DXMatrixRotationY(&b, 1.1f);
  D3DXMatrixMultiply(&expected, &a, &b);
  float e[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) e[r][c] = expected.m[r][c];
  D3DXMATRIX overFirst = a;
  D3DXMatrixMultiply(&overFirst, &overFirst, &b);
  ExpectMatrixNear(overFirst, e, "written over the first operand");
  D3DXMATRIX overSecond = b;
  D3DXMatrixMultiply(&overSecond, &a, &overSecond);
  ExpectMatrixNear(overSecond, e, "written over the second operand");
  ExpectMatrixNear(a * b, e, "operator*");
}

TEST(D3DXMath, TransformCoordDividesByW) {
  D3DXMATRIX scaleW;
  D3DXMatrixIdentity(&scaleW);
  scaleW._44 = 2.0f;
  const D3DXVECTOR3 halved = Transform(D3DXVECTOR3(2, 4, 6), scaleW);
  EXPECT_FLOAT_EQ(halved.x, 1.0f);
  EXPECT_FLOAT_EQ(halved.y, 2.0f);
  EXPECT_FLOAT_EQ(halved.z, 3.0f);
}

}  // namespace

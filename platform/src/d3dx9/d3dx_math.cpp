// D3DX vector and matrix helpers, with the library's row-vector convention
// (v' = v * M) and left-handed builders.
//
// All arithmetic is single precision, as the library's; sin and cos of an
// angle are taken in single precision too.
#include <cmath>

#include "d3dx9.h"

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23,
                       FLOAT f24, FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42,
                       FLOAT f43, FLOAT f44) {
  _11 = f11, _12 = f12, _13 = f13, _14 = f14;
  _21 = f21, _22 = f22, _23 = f23, _24 = f24;
  _31 = f31, _32 = f32, _33 = f33, _34 = f34;
  _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, this, &other);
  return product;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
  D3DXMatrixMultiply(this, this, &other);
  return *this;
}

FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* v) {
  return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const FLOAT length = D3DXVec3Length(v);
  if (length == 0.0f) {
    // the zero vector has no direction: it stays the zero vector
    out->x = out->y = out->z = 0.0f;
    return out;
  }
  const FLOAT x = v->x / length, y = v->y / length, z = v->z / length;
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const FLOAT x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  const FLOAT y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  const FLOAT z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  const FLOAT w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  out->x = x / w;
  out->y = y / w;
  out->z = z / w;
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // out may alias a or b: build the product apart first
  D3DXMATRIX product;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      product.m[row][col] = a->m[row][0] * b->m[0][col] + a->m[row][1] * b->m[1][col] +
                            a->m[row][2] * b->m[2][col] + a->m[row][3] * b->m[3][col];
    }
  }
  *out = product;
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
  // z looks from the eye to the target; x and y complete a left-handed basis
  D3DXVECTOR3 zaxis = *at - *eye;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVECTOR3 xaxis;
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVECTOR3 yaxis;
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f,  //
                    xaxis.y, yaxis.y, zaxis.y, 0.0f,  //
                    xaxis.z, yaxis.z, zaxis.z, 0.0f,  //
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1.0f);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn,
                                              FLOAT zf) {
  const FLOAT ys = 1.0f / std::tan(fovy / 2.0f);
  const FLOAT xs = ys / aspect;
  const FLOAT depth = zf / (zf - zn);
  *out = D3DXMATRIX(xs, 0.0f, 0.0f, 0.0f,  //
                    0.0f, ys, 0.0f, 0.0f,  //
                    0.0f, 0.0f, depth, 1.0f,  //
                    0.0f, 0.0f, -zn * depth, 0.0f);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT s = std::sin(angle), c = std::cos(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT s = std::sin(angle), c = std::cos(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT s = std::sin(angle), c = std::cos(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  // roll about z first, then pitch about x, then yaw about y
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMATRIX zx;
  D3DXMatrixMultiply(&zx, &rz, &rx);
  D3DXMatrixMultiply(out, &zx, &ry);
  return out;
}

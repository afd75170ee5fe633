// The sphere the program shows: radius 5, 16 rings of 15 vertices, 450
// triangles, in the SphereVertex layout.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

// Creates the sphere on `device` into `*mesh` (which the caller sets to null
// first). Returns false after a reported failure; whenever `*mesh` holds a
// mesh on return the caller owns it.
bool BuildSphereMesh(IDirect3DDevice9* device, ID3DXMesh** mesh);

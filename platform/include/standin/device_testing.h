// standin/device_testing.h — seams of the software device.
#pragma once

#include <string>

#include "../d3d9.h"
#include "window_testing.h"

struct ID3DXFont;

namespace standin {

// The device's back buffer as it stands now (what the next Present shows).
Frame ReadBackBuffer(IDirect3DDevice9* device);

// The face a D3DX font was made from: fontconfig's family name and file for
// it, the cell in pixels (ascent + descent = the cell height), and whether
// the face itself is fixed-pitch. False for a null font or record.
struct FontFace {
  std::string family;
  std::string file;
  int ascent = 0;
  int descent = 0;
  bool fixedPitch = false;
};
bool DescribeFont(ID3DXFont* font, FontFace* face);

}  // namespace standin

// standin/device_testing.h — seams of the software device.
#pragma once

#include "../d3d9.h"
#include "window_testing.h"

namespace standin {

// The device's back buffer as it stands now (what the next Present shows).
Frame ReadBackBuffer(IDirect3DDevice9* device);

}  // namespace standin

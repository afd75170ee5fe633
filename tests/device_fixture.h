// A real software device on a memory window, made into ViewerState the way
// the program makes its own, and released again after each test: every
// object made in a test must be gone when it ends.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <standin/testing.h>
#include <standin/device_testing.h>
#include <standin/window_testing.h>

#include "vertex.h"

class DeviceFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override {
    ViewerState = ViewerStateData{};
    ViewerState.window = standin::CreateMemoryWindow(kWidth, kHeight);
    ASSERT_NE(ViewerState.window, nullptr);
    ViewerState.direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(ViewerState.direct3d, nullptr);
    D3DPRESENT_PARAMETERS presentation = standin::WindowedPresentation();
    ASSERT_EQ(ViewerState.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, ViewerState.window,
                                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &presentation,
                                                 &ViewerState.device),
              D3D_OK);
    standin::CaptureMessageBoxes(true);
  }

  void TearDown() override {
    if (ViewerState.mesh != nullptr) ViewerState.mesh->Release();
    if (ViewerState.device != nullptr) ViewerState.device->Release();
    if (ViewerState.direct3d != nullptr) ViewerState.direct3d->Release();
    if (ViewerState.window != nullptr) DestroyWindow(ViewerState.window);
    ViewerState = ViewerStateData{};
    for (standin::Kind kind : {standin::Kind::Mesh, standin::Kind::Device, standin::Kind::Direct3D}) {
      EXPECT_EQ(standin::Objects(kind).live(), 0u) << "kind " << static_cast<int>(kind);
    }
    standin::ResetAll();
  }
};

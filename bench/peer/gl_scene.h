// The device bench's scene in OpenGL's fixed-function pipeline on Mesa's
// llvmpipe (software, like ours), as users would compare against: the same
// lit sphere, the same 720 one-line draws and the same clear, into a
// 32-bit colour and 16-bit depth framebuffer of the same size, without text.
// Made only where EGL and OpenGL are installed (TF_GL_PEER).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PeerVertex {
  float x, y, z;
  float nx, ny, nz;
};

class GlPeer {
 public:
  // llvmpipe with `threads` rasteriser threads (0: all it would use, 1: one
  // core, drawing on the calling thread). `ok()` is false where no llvmpipe
  // context could be made (the reason in `error()`).
  GlPeer(int width, int height, int threads, const std::vector<PeerVertex>& vertices,
         const std::vector<unsigned short>& indices);
  ~GlPeer();
  GlPeer(const GlPeer&) = delete;
  GlPeer& operator=(const GlPeer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // One frame, finished: clear, sphere, lines.
  void Frame();
  // Pixels of the last frame not of the clear colour.
  size_t DrawnPixels();

 private:
  struct Context;
  Context* context_ = nullptr;
  bool ok_ = false;
  std::string error_;
  int width_, height_;
  std::vector<PeerVertex> vertices_;
  std::vector<unsigned short> indices_;
};

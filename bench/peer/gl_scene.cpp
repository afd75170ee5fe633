// See gl_scene.h. The matrices are the device bench's, row-major as the
// device takes them, which is the column-major layout OpenGL loads.
#define GL_GLEXT_PROTOTYPES 1
#include "gl_scene.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

struct GlPeer::Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, colour = 0, depth = 0;
};

namespace {

// the device bench's view and projection (D3DX conventions, left-handed)
void LookAt(float* m) {
  // eye (0, 0, -20), at the origin, y up
  const float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 20, 1};
  std::memcpy(m, r, sizeof r);
}

void Perspective(float* m) {
  const float fov = 3.14159265f / 4, nearZ = 1.0f, farZ = 500.0f;
  const float y = 1.0f / std::tan(fov / 2), x = y;  // aspect 1
  const float q = farZ / (farZ - nearZ);
  const float r[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -q * nearZ, 0};
  std::memcpy(m, r, sizeof r);
}

void World(float* m) {
  // yaw 0, pitch 90 (radians, as the viewer), roll 0: a rotation about x
  const float c = std::cos(90.0f), s = std::sin(90.0f);
  const float r[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
  std::memcpy(m, r, sizeof r);
}

}  // namespace

GlPeer::GlPeer(int width, int height, int threads, const std::vector<PeerVertex>& vertices,
               const std::vector<unsigned short>& indices)
    : width_(width), height_(height), vertices_(vertices), indices_(indices) {
  // llvmpipe reads its thread count when its screen is made
  if (threads > 0) {
    setenv("LP_NUM_THREADS", std::to_string(threads == 1 ? 0 : threads).c_str(), 1);
  } else {
    unsetenv("LP_NUM_THREADS");
  }
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  context_ = new Context;
  auto platformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!platformDisplay) {
    error_ = "no eglGetPlatformDisplayEXT";
    return;
  }
  context_->display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (context_->display == EGL_NO_DISPLAY || !eglInitialize(context_->display, nullptr, nullptr)) {
    error_ = "no surfaceless EGL display";
    return;
  }
  eglBindAPI(EGL_OPENGL_API);
  // no surface is drawn to, so no config is needed (EGL_KHR_no_config_context)
  context_->context = eglCreateContext(context_->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (context_->context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(context_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_->context)) {
    error_ = "no OpenGL context";
    return;
  }
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || !std::strstr(renderer, "llvmpipe")) {
    error_ = std::string("the renderer is not llvmpipe: ") + (renderer ? renderer : "none");
    return;
  }
  glGenFramebuffers(1, &context_->framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer);
  glGenRenderbuffers(1, &context_->colour);
  glBindRenderbuffer(GL_RENDERBUFFER, context_->colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context_->colour);
  glGenRenderbuffers(1, &context_->depth);
  glBindRenderbuffer(GL_RENDERBUFFER, context_->depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, context_->depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "incomplete framebuffer";
    return;
  }
  glViewport(0, 0, width, height);

  float m[16];
  glMatrixMode(GL_PROJECTION);
  Perspective(m);
  glLoadMatrixf(m);
  // the device clips depth to 0..1 of w; OpenGL to -1..1: map one onto the other
  glMatrixMode(GL_MODELVIEW);
  LookAt(m);
  glLoadMatrixf(m);
  // the light in world space, through the view as the device puts it
  const GLfloat position[4] = {0, 0, -30, 1}, diffuse[4] = {1, 1, 1, 0}, ambient[4] = {0.2f, 0.2f, 0.2f, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f);
  const GLfloat global[4] = {0x14 / 255.0f, 0x14 / 255.0f, 0x14 / 255.0f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  const GLfloat material[4] = {1, 1, 1, 0};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
  glEnable(GL_LIGHT0);
  World(m);
  glMultMatrixf(m);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  // the device culls counter-clockwise corners with y down; OpenGL's y runs up
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glShadeModel(GL_SMOOTH);
  glEnableClientState(GL_VERTEX_ARRAY);
  ok_ = true;
}

GlPeer::~GlPeer() {
  if (context_->context != EGL_NO_CONTEXT) {
    eglMakeCurrent(context_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(context_->display, context_->context);
  }
  if (context_->display != EGL_NO_DISPLAY) eglTerminate(context_->display);
  delete context_;
}

void GlPeer::Frame() {
  glClearColor(0x88 / 255.0f, 0x88 / 255.0f, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glEnable(GL_LIGHTING);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(PeerVertex), &vertices_[0].x);
  glNormalPointer(GL_FLOAT, sizeof(PeerVertex), &vertices_[0].nx);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_SHORT, indices_.data());
  glDisableClientState(GL_NORMAL_ARRAY);

  // one draw per line, as the viewer makes them
  glDisable(GL_LIGHTING);
  const GLubyte colours[3][3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
  float line[6];
  glVertexPointer(3, GL_FLOAT, 0, line);
  for (const auto& colour : colours) {
    glColor3ubv(colour);
    for (const PeerVertex& v : vertices_) {
      line[0] = v.x, line[1] = v.y, line[2] = v.z;
      line[3] = v.x + v.nx, line[4] = v.y + v.ny, line[5] = v.z + v.nz;
      glDrawArrays(GL_LINES, 0, 2);
    }
  }
  glFinish();
}

size_t GlPeer::DrawnPixels() {
  std::vector<unsigned char> rgba(static_cast<size_t>(width_) * height_ * 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  size_t n = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) n += (rgba[i] != 0x88 || rgba[i + 1] != 0x88 || rgba[i + 2] != 0) ? 1 : 0;
  return n;
}

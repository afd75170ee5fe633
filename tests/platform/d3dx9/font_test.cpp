// D3DX fonts on the software device: how a logical font finds its face and
// cell, how DrawTextA blends and clips glyphs in the back buffer, and how
// creation fails and objects go.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <d3dx9.h>
#include <standin/device_testing.h>
#include <standin/system_fonts.h>
#include <standin/testing.h>
#include <standin/window_testing.h>

#include "device_fixture.h"

namespace {

using standin::Kind;

constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr D3DCOLOR kBackground = 0xFF203040;

// The overlay's font: a 15-pixel cell of "Arial", FIXED_PITCH asked for.
HRESULT MakeFont(IDirect3DDevice9* device, ID3DXFont** font, INT height = 15, UINT weight = FW_NORMAL,
                 BOOL italic = FALSE, DWORD pitch = FIXED_PITCH, LPCSTR face = "Arial") {
  return D3DXCreateFontA(device, height, 0, weight, 1, italic, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, pitch, face, font);
}

// the back buffer alone, no depth buffer
D3DPRESENT_PARAMETERS WithoutDepth() {
  D3DPRESENT_PARAMETERS presentation = ViewerPresentation();
  presentation.EnableAutoDepthStencil = FALSE;
  presentation.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  return presentation;
}

class FontTest : public DeviceFixture {
 protected:
  explicit FontTest(D3DPRESENT_PARAMETERS presentation = WithoutDepth())
      : DeviceFixture(kWidth, kHeight, presentation) {}
  void TearDown() override {
    if (font) {
      EXPECT_EQ(font->Release(), 0u);
    }
    EXPECT_EQ(counted(Kind::Font).live(), 0u);
    DeviceFixture::TearDown();
  }

  void Clear(D3DCOLOR color = kBackground) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
  }
  INT Draw(const char* text, LONG x, LONG y, D3DCOLOR color, DWORD format = 0, INT count = -1) {
    RECT rect{x, y, x + 800, y + 800};
    return font->DrawTextA(nullptr, text, count, &rect, format, color);
  }

  ID3DXFont* font = nullptr;
};

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// ---------------------------------------------------------------------------
// Faces and cells

TEST_F(FontTest, ArialWithFixedPitchIsLiberationMonoWithAFifteenPixelCell) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  standin::FontFace face;
  ASSERT_TRUE(standin::DescribeFont(font, &face));
  EXPECT_EQ(face.family, "Liberation Mono") << "the pitch asked for outweighs the face name";
  EXPECT_TRUE(face.fixedPitch);
  EXPECT_EQ(face.ascent + face.descent, 15);
  // Courier New's win metrics put 73% of the cell above the baseline
  EXPECT_EQ(face.ascent, 11);
  Clear();
  EXPECT_EQ(Draw("Hg", 0, 0, 0xFFFFFFFF), 15);
  // every character takes the same room
  RECT narrow{0, 0, 400, 100}, wide{0, 0, 400, 100};
  font->DrawTextA(nullptr, "iiii", -1, &narrow, DT_CALCRECT, 0);
  font->DrawTextA(nullptr, "MMMM", -1, &wide, DT_CALCRECT, 0);
  EXPECT_EQ(narrow.right, wide.right);
}

struct FaceCase {
  const char* name;
  const char* face;
  UINT weight;
  BOOL italic;
  DWORD pitchAndFamily;
  const char* family;     // the family expected, or a part of it that any right face has
  bool fixedPitch;
  const char* fileStyle;  // a part of the file name the style shows in
};
// In the platform's order of penalties: character set, pitch, face name,
// family, then weight and slant.
const FaceCase kFaces[] = {
    {"Arial, default pitch", "Arial", FW_NORMAL, FALSE, DEFAULT_PITCH, "Liberation Sans", false, "Regular"},
    {"Arial, variable pitch", "Arial", FW_NORMAL, FALSE, VARIABLE_PITCH, "Liberation Sans", false, "Regular"},
    {"names compare without case", "aRIAL", FW_NORMAL, FALSE, DEFAULT_PITCH, "Liberation Sans", false, ""},
    {"bold Arial, fixed pitch", "Arial", FW_BOLD, FALSE, FIXED_PITCH, "Liberation Mono", true, "Bold"},
    {"italic Arial", "Arial", FW_NORMAL, TRUE, DEFAULT_PITCH, "Liberation Sans", false, "Italic"},
    {"bold italic Arial", "Arial", FW_BOLD, TRUE, DEFAULT_PITCH, "Liberation Sans", false, "BoldItalic"},
    {"no face name, fixed pitch", "", FW_NORMAL, FALSE, FIXED_PITCH, "Liberation Mono", true, ""},
    {"unknown face, fixed pitch", "No Such Face Anywhere", FW_DONTCARE, FALSE, FIXED_PITCH, "Liberation Mono",
     true, ""},
    {"Courier New", "Courier New", FW_NORMAL, FALSE, DEFAULT_PITCH, "Liberation Mono", true, ""},
    // the name outweighs a wish for variable pitch, and the family
    {"Courier New, variable pitch", "Courier New", FW_NORMAL, FALSE, VARIABLE_PITCH, "Liberation Mono", true, ""},
    {"Courier New, swiss", "Courier New", FW_NORMAL, FALSE, DEFAULT_PITCH | FF_SWISS, "Liberation Mono", true, ""},
    {"Arial, roman", "Arial", FW_NORMAL, FALSE, VARIABLE_PITCH | FF_ROMAN, "Liberation Sans", false, ""},
    // the family decides when no name is asked for
    {"no face name, roman", "", FW_NORMAL, FALSE, VARIABLE_PITCH | FF_ROMAN, "Serif", false, ""},
    {"no face name, modern", "", FW_NORMAL, FALSE, DEFAULT_PITCH | FF_MODERN, "Mono", true, ""},
    {"unknown face, swiss", "No Such Face Anywhere", FW_NORMAL, FALSE, DEFAULT_PITCH | FF_SWISS, "Sans", false, ""},
};

TEST_F(FontTest, FaceFollowsTheMappersPenalties) {
  for (const FaceCase& c : kFaces) {
    ID3DXFont* made = nullptr;
    ASSERT_EQ(MakeFont(device, &made, 15, c.weight, c.italic, c.pitchAndFamily, c.face), D3D_OK) << c.name;
    standin::FontFace face;
    ASSERT_TRUE(standin::DescribeFont(made, &face)) << c.name;
    EXPECT_NE(face.family.find(c.family), std::string::npos) << c.name << ": " << face.family;
    EXPECT_EQ(face.fixedPitch, c.fixedPitch) << c.name << ": " << face.family;
    EXPECT_NE(face.file.find(c.fileStyle), std::string::npos) << c.name << ": " << face.file;
    made->Release();
  }
}

TEST_F(FontTest, TheCharacterSetOutweighsThePitch) {
  // a setup that knows only the Liberation faces and sees Liberation Mono
  // without Windows-1252's characters
  standin::FontFace mono;
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  ASSERT_TRUE(standin::DescribeFont(font, &mono));
  ASSERT_EQ(mono.family, "Liberation Mono");
  EXPECT_EQ(font->Release(), 0u);
  font = nullptr;
  const std::string directory = mono.file.substr(0, mono.file.rfind('/'));
  char cache[] = "/tmp/font_test_cache_XXXXXX";
  ASSERT_NE(mkdtemp(cache), nullptr);
  const std::string configPath = std::string(cache) + "/fonts.conf";
  const std::string config =
      "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + directory + "</dir>\n<cachedir>" + cache +
      "</cachedir>\n<match target=\"scan\"><test name=\"family\"><string>Liberation Mono</string></test>"
      "<edit name=\"charset\" mode=\"assign\"><charset><range><int>0x3040</int><int>0x309f</int></range>"
      "</charset></edit></match>\n</fontconfig>\n";
  FILE* file = std::fopen(configPath.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(config.data(), 1, config.size(), file), config.size());
  std::fclose(file);
  setenv("FONTCONFIG_FILE", configPath.c_str(), 1);
  ID3DXFont* made = nullptr;
  const HRESULT hr = MakeFont(device, &made);
  standin::FontFace face;
  const bool described = hr == D3D_OK && standin::DescribeFont(made, &face);
  if (made) made->Release();  // the last font: the next one reads the usual setup again
  unsetenv("FONTCONFIG_FILE");
  std::system(("rm -rf '" + std::string(cache) + "'").c_str());
  ASSERT_EQ(hr, D3D_OK);
  ASSERT_TRUE(described);
  EXPECT_EQ(face.family, "Liberation Sans");
  EXPECT_FALSE(face.fixedPitch);
}

TEST_F(FontTest, HeightIsTheCellWhenPositiveAndTheEmWhenNegative) {
  const INT heights[] = {8, 15, 31, 200, -13, -20, 0};
  for (INT height : heights) {
    ID3DXFont* made = nullptr;
    ASSERT_EQ(MakeFont(device, &made, height), D3D_OK) << height;
    standin::FontFace face;
    ASSERT_TRUE(standin::DescribeFont(made, &face));
    int cell = face.ascent + face.descent;
    if (height > 0) {
      EXPECT_EQ(cell, height);
    } else if (height < 0) {
      // the cell adds the internal leading to the em
      EXPECT_GT(cell, -height) << height;
      EXPECT_LT(cell, -height * 3 / 2) << height;
    } else {
      EXPECT_GT(cell, 0);
    }
    RECT rect{0, 0, 100, 100};
    EXPECT_EQ(made->DrawTextA(nullptr, "A", -1, &rect, DT_CALCRECT, 0), cell) << height;
    made->Release();
  }
}

// ---------------------------------------------------------------------------
// Blending

struct BlendCase {
  const char* name;
  D3DCOLOR background;
  D3DCOLOR color;
};
const BlendCase kBlends[] = {
    {"opaque over dark", 0xFF203040, 0xFFBBBBFF},
    {"half alpha", 0xFF203040, 0x80FF8000},
    {"darker than the background (differences below zero)", 0xFFF0E0D0, 0xC0102030},
    {"alpha 1", 0xFF000000, 0x01FFFFFF},
};

TEST_F(FontTest, BlendsByCoverageTimesAlphaWhateverTheBlendState) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  const char* text = "Wg@8";
  // white over black reads the coverage back
  Clear(0xFF000000);
  ASSERT_EQ(Draw(text, 10, 20, 0xFFFFFFFF), 15);
  standin::Frame coverage = BackBuffer();
  bool full = false, partial = false;
  for (uint32_t pixel : coverage.pixels) {
    full |= Channel(pixel, 0) == 255;
    partial |= Channel(pixel, 0) > 0 && Channel(pixel, 0) < 255;
    ASSERT_EQ(Channel(pixel, 0), Channel(pixel, 16)) << "coverage is the same on every channel";
  }
  ASSERT_TRUE(full && partial) << "anti-aliased text has both full and partial coverage";

  // a blend state that would change the result if the font used it
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (const BlendCase& c : kBlends) {
    Clear(c.background);
    Draw(text, 10, 20, c.color);
    standin::Frame frame = BackBuffer();
    int32_t alpha = static_cast<int32_t>(c.color >> 24);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      int32_t w = static_cast<int32_t>(Channel(coverage.pixels[i], 0)) * alpha;
      for (int shift : {0, 8, 16}) {
        int32_t d = static_cast<int32_t>(Channel(c.background, shift));
        int32_t s = static_cast<int32_t>(Channel(c.color, shift));
        ASSERT_EQ(static_cast<int32_t>(Channel(frame.pixels[i], shift)), d + (s - d) * w / 65025)
            << c.name << " at pixel " << i << " channel " << shift;
      }
    }
  }
  DWORD value = 0;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  device->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_ZERO));
  device->GetRenderState(D3DRS_DESTBLEND, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_ONE));
}

// Two triangles filling [left, right) x [0, bottom) at depth `z`, drawn
// as they are given.
struct Corner {
  float x, y, z, rhw;
  D3DCOLOR color;
};
void DrawRectangle(IDirect3DDevice9* device, float left, float right, float bottom, float z, D3DCOLOR color) {
  const Corner quad[6] = {{left, 0, z, 1, color},  {right, 0, z, 1, color},      {left, bottom, z, 1, color},
                          {right, 0, z, 1, color}, {right, bottom, z, 1, color}, {left, bottom, z, 1, color}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Corner)), D3D_OK);
}

// Text takes its turn among the draws: a triangle drawn after it covers it,
// one drawn before lies under it; and like every draw it stays inside the
// viewport, DT_NOCLIP or not.
TEST_F(FontTest, TextIsDrawnInItsTurnAmongTheDrawsAndInsideTheViewport) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  // the text alone over the red, for reference
  Clear(0xFFFF0000);
  ASSERT_EQ(Draw("WWWWWWWW", 0, 20, 0xFFFFFFFF), 15);
  const standin::Frame alone = BackBuffer();
  // a viewport that cuts the text on every side
  const D3DVIEWPORT9 cut{12, 24, 30, 8, 0.0f, 1.0f};
  auto inside = [&](int x, int y) {
    return x >= static_cast<int>(cut.X) && x < static_cast<int>(cut.X + cut.Width) && y >= static_cast<int>(cut.Y) &&
           y < static_cast<int>(cut.Y + cut.Height);
  };
  int textOutside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) textOutside += !inside(x, y) && alone.At(x, y) != 0xFFFF0000u ? 1 : 0;
  }
  ASSERT_GT(textOutside, 100) << "the viewport must cut the text";

  for (DWORD format : {DWORD{0}, DWORD{DT_NOCLIP}}) {
    Clear();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    DrawRectangle(device, 0, kWidth, kHeight, 0, 0xFFFF0000);
    ASSERT_EQ(device->SetViewport(&cut), D3D_OK);
    ASSERT_EQ(Draw("WWWWWWWW", 0, 20, 0xFFFFFFFF, format), 15);
    D3DVIEWPORT9 whole{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&whole), D3D_OK);
    DrawRectangle(device, kWidth / 2, kWidth, kHeight, 0, 0xFF0000FF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const standin::Frame frame = BackBuffer();
    int textPixels = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t expected = x >= kWidth / 2 ? 0xFF0000FFu : inside(x, y) ? alone.At(x, y) : 0xFFFF0000u;
        ASSERT_EQ(frame.At(x, y), expected) << x << "," << y << " format " << format;
        textPixels += x < kWidth / 2 && frame.At(x, y) != 0xFFFF0000u ? 1 : 0;
      }
    }
    EXPECT_GT(textPixels, 20) << "format " << format;
  }
}

// With a depth buffer: text drawn without a sprite goes through the
// device's depth test and writes, its glyph pixels at depth 0.
class FontDepthTest : public FontTest {
 protected:
  FontDepthTest() : FontTest(ViewerPresentation()) {}

  void ClearAll(float depth) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, depth, 0), D3D_OK);
  }
  void SetDepthStates(BOOL enable, BOOL write, DWORD func) {
    device->SetRenderState(D3DRS_ZENABLE, enable ? D3DZB_TRUE : D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, write);
    device->SetRenderState(D3DRS_ZFUNC, func);
  }
  // "WWWW" white on black with no depth test: which pixels the glyphs cover
  standin::Frame Reference() {
    SetDepthStates(FALSE, FALSE, D3DCMP_ALWAYS);
    ClearAll(1.0f);
    EXPECT_EQ(Draw("WWWW", 4, 20, 0xFFFFFFFF), 15);
    return BackBuffer();
  }
};

struct TextDepthCase {
  const char* name;
  float clearDepth;
  BOOL enable;
  DWORD func;
  bool drawn;
};
const TextDepthCase kTextDepths[] = {
    {"never", 1.0f, TRUE, D3DCMP_NEVER, false},
    {"always", 0.0f, TRUE, D3DCMP_ALWAYS, true},
    {"less than the far depth", 1.0f, TRUE, D3DCMP_LESS, true},
    {"less than depth 0", 0.0f, TRUE, D3DCMP_LESS, false},
    {"less or equal to depth 0", 0.0f, TRUE, D3DCMP_LESSEQUAL, true},
    {"equal to depth 0", 0.0f, TRUE, D3DCMP_EQUAL, true},
    {"equal to the far depth", 1.0f, TRUE, D3DCMP_EQUAL, false},
    {"greater than the far depth", 1.0f, TRUE, D3DCMP_GREATER, false},
    {"greater or equal to depth 0", 0.0f, TRUE, D3DCMP_GREATEREQUAL, true},
    {"not equal to depth 0", 0.0f, TRUE, D3DCMP_NOTEQUAL, false},
    {"never with the test off", 1.0f, FALSE, D3DCMP_NEVER, true},
};

TEST_F(FontDepthTest, TheDepthTestDecidesWhetherTextIsDrawn) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  const standin::Frame reference = Reference();
  const standin::Frame black = [&] {
    ClearAll(1.0f);
    return BackBuffer();
  }();
  ASSERT_NE(reference.pixels, black.pixels);
  for (const TextDepthCase& c : kTextDepths) {
    SetDepthStates(c.enable, TRUE, c.func);
    ClearAll(c.clearDepth);
    EXPECT_EQ(Draw("WWWW", 4, 20, 0xFFFFFFFF), 15) << c.name;
    EXPECT_EQ(BackBuffer().pixels, c.drawn ? reference.pixels : black.pixels) << c.name;
  }
}

// A rectangle at depth 0.5 drawn after the text (less-or-equal, the
// default) leaves the glyph pixels where the text wrote their depth 0, and
// covers everything else: the cell's uncovered pixels, and all of the text
// where it wrote no depth.
TEST_F(FontDepthTest, GlyphPixelsHoldDepthZeroWhenTheTextWritesDepth) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  const standin::Frame reference = Reference();
  struct Case {
    const char* name;
    BOOL write;
    DWORD func;
    bool glyphsStay;
  };
  const Case cases[] = {
      {"writes on", TRUE, D3DCMP_LESSEQUAL, true},
      {"writes off", FALSE, D3DCMP_LESSEQUAL, false},
      {"never drawn, so nothing written", TRUE, D3DCMP_NEVER, false},
  };
  for (const Case& c : cases) {
    SetDepthStates(TRUE, c.write, c.func);
    ClearAll(1.0f);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(Draw("WWWW", 4, 20, 0xFFFFFFFF), 15) << c.name;
    SetDepthStates(TRUE, TRUE, D3DCMP_LESSEQUAL);
    DrawRectangle(device, 0, kWidth, kHeight, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const standin::Frame frame = BackBuffer();
    int kept = 0;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      const bool glyph = reference.pixels[i] != 0xFF000000u;
      const uint32_t expected = glyph && c.glyphsStay ? reference.pixels[i] : 0xFFFF0000u;
      ASSERT_EQ(frame.pixels[i], expected) << c.name << " at pixel " << i;
      kept += glyph && c.glyphsStay ? 1 : 0;
    }
    if (c.glyphsStay) {
      EXPECT_GT(kept, 50) << c.name;
    }
  }
}

TEST_F(FontTest, AlphaZeroDrawsNothingYetMeasures) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  Clear();
  standin::Frame before = BackBuffer();
  EXPECT_EQ(Draw("tris : 450", 10, 24, 0x00000000), 15);
  EXPECT_EQ(Draw("tris : 450", 10, 24, 0x00FFFFFF), 15);
  EXPECT_EQ(BackBuffer().pixels, before.pixels);
}

// Windows-1252 bytes reach the right code points; controls and the five
// bytes the code page leaves undefined draw nothing, but a tab is drawn as
// the character it is (without DT_EXPANDTABS).
TEST_F(FontTest, EightBitTextIsWindows1252) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  struct Case {
    const char* text;
    bool draws;
  };
  const Case cases[] = {{"\x80", true},  {"\x9F", true},  {"\xE9", true}, {"\x81", false},
                        {"\x9D", false}, {"\t", true},    {"\x7F", false}, {"\r", false}};
  Clear();
  standin::Frame blank = BackBuffer();
  for (const Case& c : cases) {
    Clear();
    Draw(c.text, 10, 10, 0xFFFFFFFF);
    EXPECT_EQ(BackBuffer().pixels != blank.pixels, c.draws) << static_cast<int>(c.text[0] & 0xFF);
  }
  // the euro sign (0x80 -> U+20AC) is not the Latin-1 control U+0080 nor 'e'
  Clear();
  Draw("\x80", 10, 10, 0xFFFFFFFF);
  standin::Frame euro = BackBuffer();
  Clear();
  Draw("e", 10, 10, 0xFFFFFFFF);
  EXPECT_NE(BackBuffer().pixels, euro.pixels);
}

// ---------------------------------------------------------------------------
// Layout and clipping

TEST_F(FontTest, NewlineStartsTheNextCellAtTheLeftEdge) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  Clear();
  ASSERT_EQ(Draw("Wg", 30, 5, 0xFFFFFFFF), 15);
  standin::Frame one = BackBuffer();
  Clear();
  ASSERT_EQ(Draw("Wg\nWg", 30, 5, 0xFFFFFFFF), 30);
  standin::Frame two = BackBuffer();
  bool drawn = false;
  // the first cell (rows 5 to 19) stays as it was and repeats 15 rows lower
  for (int y = 5; y < 20; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      drawn |= one.At(x, y) != kBackground;
      ASSERT_EQ(two.At(x, y), one.At(x, y)) << x << "," << y;
      ASSERT_EQ(two.At(x, y + 15), one.At(x, y)) << x << "," << y;
    }
  }
  EXPECT_TRUE(drawn);
}

TEST_F(FontTest, ReturnsTheHeightOfTheLaidOutText) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  struct Case {
    const char* text;
    INT count;
    INT height;
  };
  const Case cases[] = {
      {"", -1, 0},         {"fps : 60", -1, 15}, {"a\nb", -1, 30}, {"a\n", -1, 15},
      {"\n\n", -1, 30},    {"a\nb", 1, 15},      {"a\nb", 0, 0},   {"a\0b\nc", 5, 30},
      {"\n", -1, 15},      {"a\n\nb", -1, 45},
  };
  Clear();
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(c.text, 0, 0, 0xFFFFFFFF, 0, c.count), c.height) << c.text << " " << c.count;
  }
  // measuring sets the rectangle to the text's extent and draws nothing
  Clear();
  standin::Frame before = BackBuffer();
  RECT one{5, 7, 6, 8};
  EXPECT_EQ(font->DrawTextA(nullptr, "fps : 60", -1, &one, DT_CALCRECT, 0xFFFFFFFF), 15);
  RECT two{5, 7, 6, 8};
  EXPECT_EQ(font->DrawTextA(nullptr, "fps : 60\nfps : 60 60", -1, &two, DT_CALCRECT, 0xFFFFFFFF),
            30);
  EXPECT_EQ(BackBuffer().pixels, before.pixels);
  EXPECT_EQ(one.left, 5);
  EXPECT_EQ(one.top, 7);
  EXPECT_EQ(one.bottom, 7 + 15);
  EXPECT_GT(one.right, 5 + 8 * 4);
  EXPECT_GT(two.right, one.right) << "the widest line sets the width";
  EXPECT_EQ(two.bottom, 7 + 30);
}

TEST_F(FontTest, NullTextOrRectangleFails) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  RECT rect{0, 0, 100, 100};
  EXPECT_EQ(font->DrawTextA(nullptr, nullptr, -1, &rect, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(font->DrawTextA(nullptr, "text", -1, nullptr, 0, 0xFFFFFFFF), 0);
}

// Every case draws "Wg" from (x, y) in the rectangle; each pixel must be the
// unclipped reference's pixel where the rectangle and the buffer overlap and
// the background everywhere else.
struct ClipCase {
  const char* name;
  int64_t x, y, right, bottom;  // the rectangle; the text starts at its top-left
  DWORD format;
};
const ClipCase kClips[] = {
    {"rectangle cuts the right and the bottom", 40, 10, 48, 19, 0},
    {"starts left of the buffer", -7, 10, 793, 810, 0},
    {"starts above the buffer", 30, -9, 830, 791, 0},
    {"runs past the right and bottom edges", kWidth - 9, kHeight - 8, kWidth + 791, kHeight + 792,
     0},
    {"entirely outside", kWidth + 5, 5, kWidth + 805, 805, 0},
    {"empty rectangle", 30, 10, 20, 40, 0},
    {"extreme coordinates", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
    {"far right start, extreme extent", INT_MAX - 3, 10, INT_MAX, INT_MAX, 0},
    {"no clipping to the rectangle", 40, 10, 41, 11, DT_NOCLIP},
};

TEST_F(FontTest, ClipsToTheRectangleAndTheBuffer) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  const int ox = 20, oy = 20;
  Clear();
  ASSERT_EQ(Draw("Wg", ox, oy, 0xFFFFFFFF), 15);
  standin::Frame reference = BackBuffer();
  for (const ClipCase& c : kClips) {
    Clear();
    RECT rect{static_cast<LONG>(c.x), static_cast<LONG>(c.y), static_cast<LONG>(c.right),
              static_cast<LONG>(c.bottom)};
    EXPECT_EQ(font->DrawTextA(nullptr, "Wg", -1, &rect, c.format, 0xFFFFFFFF), 15) << c.name;
    standin::Frame frame = BackBuffer();
    bool clipRect = !(c.format & DT_NOCLIP);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        bool inside = !clipRect || (x >= c.x && x < c.right && y >= c.y && y < c.bottom);
        int64_t rx = x - c.x + ox, ry = y - c.y + oy;
        uint32_t expected = kBackground;
        if (inside && rx >= 0 && rx < kWidth && ry >= 0 && ry < kHeight) {
          expected = reference.At(static_cast<int>(rx), static_cast<int>(ry));
        }
        ASSERT_EQ(frame.At(x, y), expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Formats. The overlay's font takes 8 pixels a character (tabs stop every
// 64) in a cell of 15. Each case gives where every line of the text goes;
// the drawing must be those lines, each drawn alone at its place, and
// DT_CALCRECT must give the rectangle they take.
struct PlacedLine {
  int x, y;
  const char* text;
};
struct FormatCase {
  const char* name;
  const char* text;
  DWORD format;
  RECT rect;
  RECT extent;  // what DT_CALCRECT makes of `rect`
  INT result;
  std::vector<PlacedLine> lines;
};
constexpr RECT kArea = {10, 5, 90, 55};  // 80 x 50
constexpr RECT kOdd = {10, 5, 91, 56};   // 81 x 51
const FormatCase kFormatCases[] = {
    {"left", "ab\ncdef", DT_LEFT, kArea, {10, 5, 42, 35}, 30, {{10, 5, "ab"}, {10, 20, "cdef"}}},
    {"centred", "ab\ncdef", DT_CENTER, kArea, {34, 5, 66, 35}, 30, {{42, 5, "ab"}, {34, 20, "cdef"}}},
    {"centred with an odd pixel over, which goes right", "ab", DT_CENTER, kOdd, {42, 5, 58, 20}, 15, {{42, 5, "ab"}}},
    {"centred wider than the rectangle", "abcdefghijk", DT_CENTER | DT_NOCLIP, kOdd, {6, 5, 94, 20}, 15,
     {{6, 5, "abcdefghijk"}}},
    {"right", "ab\ncdef", DT_RIGHT, kArea, {58, 5, 90, 35}, 30, {{74, 5, "ab"}, {58, 20, "cdef"}}},
    {"right wider than the rectangle", "abcdefghijk", DT_RIGHT | DT_NOCLIP, kArea, {2, 5, 90, 20}, 15,
     {{2, 5, "abcdefghijk"}}},
    {"centre wins over right", "ab", DT_CENTER | DT_RIGHT, kArea, {42, 5, 58, 20}, 15, {{42, 5, "ab"}}},
    {"a tab without DT_EXPANDTABS is a character", "a\tb", DT_RIGHT, kArea, {66, 5, 90, 20}, 15,
     {{66, 5, "a\tb"}}},
    {"vertically centred single line", "ab", DT_VCENTER | DT_SINGLELINE, kArea, {10, 22, 26, 37}, 32,
     {{10, 22, "ab"}}},
    {"vertically centred, odd pixel below", "ab", DT_VCENTER | DT_SINGLELINE, kOdd, {10, 23, 26, 38}, 33,
     {{10, 23, "ab"}}},
    {"vertically centred taller than the rectangle", "ab", DT_VCENTER | DT_SINGLELINE | DT_NOCLIP,
     {10, 5, 90, 15}, {10, 2, 26, 17}, 12, {{10, 2, "ab"}}},
    {"bottom single line", "ab", DT_BOTTOM | DT_SINGLELINE, kArea, {10, 40, 26, 55}, 50, {{10, 40, "ab"}}},
    {"bottom taller than the rectangle", "ab", DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP, {10, 5, 90, 15},
     {10, 0, 26, 15}, 10, {{10, 0, "ab"}}},
    {"vertical centre wins over bottom", "ab", DT_VCENTER | DT_BOTTOM | DT_SINGLELINE, kArea, {10, 22, 26, 37},
     32, {{10, 22, "ab"}}},
    {"vertical placement needs DT_SINGLELINE", "ab\ncd", DT_VCENTER, kArea, {10, 5, 26, 35}, 30,
     {{10, 5, "ab"}, {10, 20, "cd"}}},
    {"bottom needs DT_SINGLELINE", "ab", DT_BOTTOM, kArea, {10, 5, 26, 20}, 15, {{10, 5, "ab"}}},
    {"single line ignores line breaks", "ab\ncd", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, kArea,
     {58, 40, 90, 55}, 50, {{58, 40, "abcd"}}},
    {"single line ignores word breaks", "ab cd ef gh ij", DT_SINGLELINE | DT_WORDBREAK | DT_NOCLIP, kArea,
     {10, 5, 122, 20}, 15, {{10, 5, "ab cd ef gh ij"}}},
    {"word break before a word crossing the edge", "ab cd ef gh ij", DT_WORDBREAK, kArea, {10, 5, 74, 35}, 30,
     {{10, 5, "ab cd ef"}, {10, 20, "gh ij"}}},
    {"a word ending on the edge stays", "abcd fghij", DT_WORDBREAK, kArea, {10, 5, 90, 20}, 15,
     {{10, 5, "abcd fghij"}}},
    {"the spaces at a break belong to neither line", "abcdefgh   ij", DT_WORDBREAK | DT_RIGHT, kArea,
     {26, 5, 90, 35}, 30, {{26, 5, "abcdefgh"}, {74, 20, "ij"}}},
    {"leading and trailing spaces stay", "  ab  ", DT_WORDBREAK | DT_RIGHT, kArea, {42, 5, 90, 20}, 15,
     {{42, 5, "  ab  "}}},
    {"a word wider than the rectangle stays whole", "abcdefghijkl m", DT_WORDBREAK | DT_NOCLIP, kArea,
     {10, 5, 106, 35}, 30, {{10, 5, "abcdefghijkl"}, {10, 20, "m"}}},
    {"word breaks within lines", "ab\ncd ef gh ij kl", DT_WORDBREAK | DT_CENTER, kArea, {18, 5, 82, 50}, 45,
     {{42, 5, "ab"}, {18, 20, "cd ef gh"}, {30, 35, "ij kl"}}},
    {"a tab without DT_EXPANDTABS is part of a word", "ab\tcd ef gh", DT_WORDBREAK, kArea, {10, 5, 74, 35}, 30,
     {{10, 5, "ab\tcd ef"}, {10, 20, "gh"}}},
    {"tabs expanded to every 64 pixels", "a\tb\nabcdefghi\tj", DT_EXPANDTABS | DT_NOCLIP, kArea,
     {10, 5, 146, 35}, 30, {{10, 5, "a\tb"}, {10, 20, "abcdefghi\tj"}}},
    {"tab stops from each line's start", "a\tb", DT_EXPANDTABS | DT_CENTER, kArea, {14, 5, 86, 20}, 15,
     {{14, 5, "a\tb"}}},
    {"expanded tabs separate words", "ab\tcd\tef", DT_EXPANDTABS | DT_WORDBREAK, kArea, {10, 5, 90, 35}, 30,
     {{10, 5, "ab\tcd"}, {10, 20, "ef"}}},
    {"a trailing line break adds no line", "ab\n", DT_BOTTOM | DT_SINGLELINE, kArea, {10, 40, 26, 55}, 50,
     {{10, 40, "ab"}}},
    {"empty lines", "\nab\n\n", DT_LEFT, kArea, {10, 5, 26, 50}, 45, {{10, 20, "ab"}}},
};

TEST_F(FontTest, FormatsPlaceEachLine) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  RECT x{0, 0, 0, 0};
  ASSERT_EQ(font->DrawTextA(nullptr, "x", -1, &x, DT_CALCRECT, 0xFFFFFFFF), 15);
  ASSERT_EQ(x.right, 8) << "the cases assume 8 pixels a character";
  for (const FormatCase& c : kFormatCases) {
    RECT extent = c.rect;
    EXPECT_EQ(font->DrawTextA(nullptr, c.text, -1, &extent, c.format | DT_CALCRECT, 0xFFFFFFFF), c.result)
        << c.name;
    EXPECT_EQ(std::vector<LONG>({extent.left, extent.top, extent.right, extent.bottom}),
              std::vector<LONG>({c.extent.left, c.extent.top, c.extent.right, c.extent.bottom}))
        << c.name;

    Clear();
    for (const PlacedLine& line : c.lines) {
      RECT at{line.x, line.y, line.x + 800, line.y + 800};
      font->DrawTextA(nullptr, line.text, -1, &at, DT_SINGLELINE | DT_NOCLIP | (c.format & DT_EXPANDTABS),
                      0xFFFFFFFF);
    }
    const standin::Frame expected = BackBuffer();
    Clear();
    RECT rect = c.rect;
    EXPECT_EQ(font->DrawTextA(nullptr, c.text, -1, &rect, c.format, 0xFFFFFFFF), c.result) << c.name;
    EXPECT_EQ(std::vector<LONG>({rect.left, rect.top, rect.right, rect.bottom}),
              std::vector<LONG>({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
        << c.name << ": drawing leaves the rectangle as it was";
    EXPECT_TRUE(BackBuffer().pixels == expected.pixels) << c.name;
  }
}

// Rectangles at the ends of the coordinates: placing and measuring stay in
// range, and what does not fit a LONG or an INT is clamped.
TEST_F(FontTest, FormatsOnExtremeRectanglesStayInRange) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  RECT whole{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // centred: the line's top 8 above the origin, its bottom 2^31 + 7 below the rectangle's top
  EXPECT_EQ(font->DrawTextA(nullptr, "ab", -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT,
                            0xFFFFFFFF),
            INT_MAX);
  EXPECT_EQ(std::vector<LONG>({whole.left, whole.top, whole.right, whole.bottom}), std::vector<LONG>({-9, -8, 7, 7}));
  RECT right{INT_MAX - 4, INT_MIN, INT_MAX, INT_MIN + 3};
  EXPECT_EQ(font->DrawTextA(nullptr, "ab cd", -1, &right, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_CALCRECT,
                            0xFFFFFFFF),
            3);
  EXPECT_EQ(right.right, INT_MAX);
  EXPECT_EQ(right.top, INT_MIN);  // 12 above the rectangle's top, clamped
  Clear();
  RECT drawn{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_EQ(font->DrawTextA(nullptr, "ab\ncd", -1, &drawn, DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS, 0xFFFFFFFF), 30);
}

// An expanded tab takes its room and draws nothing; one that is not
// expanded draws as a character of its own width.
TEST_F(FontTest, ExpandedTabsDrawNothing) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  Clear();
  const standin::Frame blank = BackBuffer();
  EXPECT_EQ(Draw("\t\t", 10, 10, 0xFFFFFFFF, DT_EXPANDTABS), 15);
  EXPECT_EQ(BackBuffer().pixels, blank.pixels);
  RECT two{10, 10, 10, 10};
  font->DrawTextA(nullptr, "\t\t", -1, &two, DT_EXPANDTABS | DT_CALCRECT, 0xFFFFFFFF);
  EXPECT_EQ(two.right, 10 + 128);
  EXPECT_EQ(Draw("\t", 10, 10, 0xFFFFFFFF), 15);
  EXPECT_NE(BackBuffer().pixels, blank.pixels);
}

// ---------------------------------------------------------------------------
// Creation failures and lifetime

TEST_F(FontTest, FailedCreationMakesNothingAndLeavesTheOutPointer) {
  ID3DXFont* const untouched = reinterpret_cast<ID3DXFont*>(0x1234);
  struct Case {
    const char* name;
    bool inject;
    bool nullDevice;
    bool nullOut;
    INT height;
    HRESULT expected;  // 0: any failure
  };
  const Case cases[] = {
      {"injected fault", true, false, false, 15, 0},
      {"null device", false, true, false, 15, D3DERR_INVALIDCALL},
      {"null out pointer", false, false, true, 15, D3DERR_INVALIDCALL},
      {"cell too large to cache", false, false, false, 100000, D3DERR_INVALIDCALL},
      {"em too large to cache", false, false, false, INT_MIN, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    if (c.inject) standin::FailCalls(standin::Op::CreateFont);
    ID3DXFont* out = untouched;
    HRESULT hr = MakeFont(c.nullDevice ? nullptr : device, c.nullOut ? nullptr : &out, c.height);
    EXPECT_TRUE(FAILED(hr)) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(hr, c.expected) << c.name;
    }
    EXPECT_EQ(out, untouched) << c.name;
    EXPECT_EQ(counted(Kind::Font).created, 0u) << c.name;
  }
  // the device carries no reference left behind by a failure
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  // and creation works again once the fault has passed
  EXPECT_EQ(MakeFont(device, &font), D3D_OK);
}

TEST_F(FontTest, NoFaceAtAllFailsCreationCleanly) {
  // a fontconfig setup that knows no fonts
  char path[] = "/tmp/font_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char config[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  ASSERT_EQ(write(fd, config, sizeof(config) - 1), static_cast<ssize_t>(sizeof(config) - 1));
  close(fd);
  setenv("FONTCONFIG_FILE", path, 1);
  ID3DXFont* out = nullptr;
  EXPECT_TRUE(FAILED(MakeFont(device, &out)));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(counted(Kind::Font).created, 0u);
  unsetenv("FONTCONFIG_FILE");
  std::remove(path);
  // the font machinery was torn down, so the next font reads the setup afresh
  EXPECT_EQ(MakeFont(device, &font), D3D_OK);
}

// A program that asks for its fonts ahead (as the process entry does) has
// their setup loaded from its first window on the display on; its first font
// takes that setup and finds the face it would have found itself, and the
// font after the last one that let the setup go loads its own again.
// Nothing is loaded ahead unasked, for windows in memory only, or while a
// font holds the setup.
TEST_F(FontTest, FontsAskedForAheadTakeTheSetupLoadedFromTheFirstDisplayWindowOn) {
  struct Case {
    const char* name;
    bool ask, displayWindow, fontBeforeTheWindow;
    bool firstLoadedAhead;
  };
  const Case cases[] = {
      {"asked, a display window", true, true, false, true},
      {"not asked", false, true, false, false},
      {"asked, memory windows only", true, false, false, false},
      {"asked, a font made before the display window", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::FontFace usual;
    ASSERT_EQ(MakeFont(device, &font), D3D_OK);
    ASSERT_TRUE(standin::DescribeFont(font, &usual));
    EXPECT_FALSE(usual.setupLoadedAhead);
    if (!c.fontBeforeTheWindow) {
      EXPECT_EQ(font->Release(), 0u);
      font = nullptr;
    }

    if (c.ask) standin::PrepareSystemFonts();
    HWND shown = nullptr;
    if (c.displayWindow) {
      WNDCLASSEXA record{};
      record.cbSize = sizeof(record);
      record.lpfnWndProc = DefWindowProcA;
      record.lpszClassName = c.name;
      ASSERT_NE(RegisterClassExA(&record), 0);
      shown = CreateWindowExA(0, c.name, "", WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 64, 48, nullptr, nullptr,
                              nullptr, nullptr);
      ASSERT_NE(shown, nullptr);
    }
    if (font) {
      EXPECT_EQ(font->Release(), 0u);
      font = nullptr;
    }
    for (const bool first : {true, false}) {
      ID3DXFont* made = nullptr;
      ASSERT_EQ(MakeFont(device, &made), D3D_OK);
      standin::FontFace face;
      EXPECT_TRUE(standin::DescribeFont(made, &face));
      EXPECT_EQ(face.setupLoadedAhead, first && c.firstLoadedAhead) << (first ? "first font" : "next font");
      EXPECT_EQ(face.family, usual.family);
      EXPECT_EQ(face.file, usual.file);
      EXPECT_EQ(made->Release(), 0u);
    }
    if (shown) DestroyWindow(shown);
  }
}

TEST_F(FontTest, KeepsItsDeviceAliveUntilItGoes) {
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  EXPECT_EQ(font->AddRef(), 2u);
  EXPECT_EQ(font->Release(), 1u);
  // the program lets go of its device and Direct3D object first
  device->Release();
  device = nullptr;
  direct3d->Release();
  direct3d = nullptr;
  EXPECT_EQ(counted(Kind::Device).live(), 1u);

  IDirect3DDevice9* held = nullptr;
  ASSERT_EQ(font->GetDevice(&held), D3D_OK);
  held->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  EXPECT_EQ(Draw("fps : 60", 10, 6, 0xFFFFFFFF), 15);
  standin::Frame frame = standin::ReadBackBuffer(held);
  bool drawn = false;
  for (uint32_t pixel : frame.pixels) drawn |= pixel != kBackground;
  EXPECT_TRUE(drawn);
  held->Release();
  EXPECT_EQ(counted(Kind::Device).live(), 1u);

  EXPECT_EQ(font->Release(), 0u);
  font = nullptr;
  EXPECT_EQ(counted(Kind::Font).destroyed, 1u);
  EXPECT_EQ(counted(Kind::Device).live(), 0u);
}

// The overlay's three equal fonts live side by side and go in any order.
// Equal fonts are objects of their own that share one face and its glyphs:
// whichever goes first, the others draw as before.
TEST_F(FontTest, EqualFontsAreSeparateObjectsThatShareTheirGlyphs) {
  ID3DXFont* fonts[3] = {};
  for (ID3DXFont*& made : fonts) ASSERT_EQ(MakeFont(device, &made), D3D_OK);
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_EQ(counted(Kind::Font).live(), 3u);
  auto drawn = [&](ID3DXFont* with) {
    Clear();
    RECT rect{10, 10, 810, 810};
    EXPECT_EQ(with->DrawTextA(nullptr, "Normals", -1, &rect, 0, 0xFF00FF00), 15);
    return standin::ReadBackBuffer(device).pixels;
  };
  const std::vector<uint32_t> first = drawn(fonts[0]);
  EXPECT_NE(std::count(first.begin(), first.end(), kBackground), static_cast<long>(first.size()));
  EXPECT_EQ(fonts[1]->Release(), 0u);
  EXPECT_EQ(fonts[0]->Release(), 0u);
  EXPECT_EQ(drawn(fonts[2]), first);
  EXPECT_EQ(fonts[2]->Release(), 0u);
  EXPECT_EQ(counted(Kind::Font).destroyed, 3u);
  // made again after the last went: a face of its own, the same picture
  ASSERT_EQ(MakeFont(device, &font), D3D_OK);
  EXPECT_EQ(drawn(font), first);
}

}  // namespace

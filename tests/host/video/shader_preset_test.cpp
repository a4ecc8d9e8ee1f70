// The shader preset reader and the shader source reader, without OpenGL:
// what each key does, every complaint with its line, includes, parameter
// pragmas against preset overrides, and the lookup-image decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/video/shader_preset.h"
#include "tests/host/host_test_util.h"

namespace {

// Each parse keeps the pass/fail result, the filled description and the exact text written to
// stderr, so one case can check the outcome and the complaints together.
struct Parsed {
  bool ok;
  ShaderPresetDesc desc;
  std::string err;
};

// Every parse names its text "p.glslp", which is why each expected complaint starts with
// "p.glslp:" and a line number. A fresh Parsed is made per call, so no case sees another's passes
// or parameters.
Parsed parse(const std::string& text) {
  Parsed p;
  testing::internal::CaptureStderr();
  p.ok = shader_preset_parse_text("p.glslp", text, &p.desc);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// Quoted values may hold spaces, a trailing "# ..." comment is cut from an unquoted value, and
// true, yes, on and 1 all read as set. The err check below shows that alias0 is accepted without a
// complaint.
TEST(ShaderPresetParse, EveryPassKey) {
  Parsed p = parse(
      "# two passes\n"
      "shaders = \"2\"\n"
      "shader0 = \"a dir/first.glsl\"\n"
      "shader1 = second.glsl   # trailing comment\n"
      "filter_linear0 = true\n"
      "filter_linear1 = no\n"
      "scale_type0 = source\n"
      "scale0 = 2.5\n"
      "scale_type_x1 = absolute\n"
      "scale_type_y1 = viewport\n"
      "scale_x1 = 320\n"
      "scale_y1 = 0.5\n"
      "wrap_mode0 = repeat\n"
      "wrap_mode1 = clamp\n"
      "mipmap_input1 = 1\n"
      "frame_count_mod1 = 60\n"
      "float_framebuffer0 = yes\n"
      "srgb_framebuffer1 = on\n"
      "alias0 = first\n");
  // The ASSERT comes first so a failed parse prints its complaints before any field checks.
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.err, "");
  ASSERT_EQ(p.desc.passes.size(), 2u);
  const ShaderPassDesc& a = p.desc.passes[0];
  const ShaderPassDesc& b = p.desc.passes[1];
  EXPECT_EQ(a.shader_path, "a dir/first.glsl");
  EXPECT_EQ(b.shader_path, "second.glsl");
  EXPECT_EQ(a.filter, ShaderFilter::linear);
  // An explicit "no" gives nearest, which differs from the unset filter a pass gets when its key
  // is absent.
  EXPECT_EQ(b.filter, ShaderFilter::nearest);
  EXPECT_EQ(a.scale_type_x, ShaderScaleType::source);
  // scale_type0 and scale0 set both axes: 2.5 lands in scale_x and scale_y. The _x1 and _y1 keys
  // set one axis each.
  EXPECT_EQ(a.scale_type_y, ShaderScaleType::source);
  EXPECT_FLOAT_EQ(a.scale_x, 2.5f);
  EXPECT_FLOAT_EQ(a.scale_y, 2.5f);
  EXPECT_EQ(b.scale_type_x, ShaderScaleType::absolute);
  EXPECT_EQ(b.scale_type_y, ShaderScaleType::viewport);
  EXPECT_FLOAT_EQ(b.scale_x, 320.0f);
  EXPECT_FLOAT_EQ(b.scale_y, 0.5f);
  EXPECT_EQ(a.wrap, ShaderWrap::repeat);
  // The value "clamp" maps to clamp_to_edge. A pass with no wrap key gets clamp_to_border instead.
  EXPECT_EQ(b.wrap, ShaderWrap::clamp_to_edge);
  EXPECT_FALSE(a.mipmap_input);
  EXPECT_TRUE(b.mipmap_input);
  // frame_count_mod stays 0 when its key is not given.
  EXPECT_EQ(a.frame_count_mod, 0);
  EXPECT_EQ(b.frame_count_mod, 60);
  EXPECT_TRUE(a.float_framebuffer);
  EXPECT_FALSE(b.float_framebuffer);
  EXPECT_FALSE(a.srgb_framebuffer);
  EXPECT_TRUE(b.srgb_framebuffer);
}

TEST(ShaderPresetParse, DefaultsOfAnUnmentionedPass) {
  Parsed p = parse("shaders = 1\nshader0 = x.glsl\n");
  ASSERT_TRUE(p.ok);
  const ShaderPassDesc& a = p.desc.passes[0];
  EXPECT_EQ(a.filter, ShaderFilter::unset);
  EXPECT_EQ(a.scale_type_x, ShaderScaleType::deflt);
  EXPECT_FLOAT_EQ(a.scale_x, 1.0f);
  EXPECT_EQ(a.wrap, ShaderWrap::clamp_to_border);
}

// The list "MASK; NOISE ;;" is split on ';' with spaces trimmed and empty entries dropped, giving
// two textures. A second textures line is ignored silently. Parameter lists merge in first-seen
// order, so GAMMA;DEPTH followed by DEPTH;EXTRA gives three names.
TEST(ShaderPresetParse, LookupTexturesAndParameters) {
  Parsed p = parse(
      "shaders = 1\n"
      "shader0 = x.glsl\n"
      "textures = MASK; NOISE ;;\n"
      "textures = LATE\n"  // only the first list counts
      "MASK = masks/mask.png\n"
      "MASK_wrap_mode = repeat\n"
      "MASK_linear = true\n"
      "NOISE = \"noise.png\"\n"
      "NOISE_mipmap = true\n"
      "parameters = GAMMA;DEPTH\n"
      "parameters = DEPTH;EXTRA\n"
      "DEPTH = 0.25\n");
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.err, "");
  // NOISE sets only its path and mipmap, so its wrap and linear keep the lookup defaults:
  // clamp_to_border and false.
  ASSERT_EQ(p.desc.luts.size(), 2u);
  EXPECT_EQ(p.desc.luts[0].name, "MASK");
  EXPECT_EQ(p.desc.luts[0].path, "masks/mask.png");
  EXPECT_EQ(p.desc.luts[0].wrap, ShaderWrap::repeat);
  EXPECT_TRUE(p.desc.luts[0].linear);
  EXPECT_FALSE(p.desc.luts[0].mipmap);
  EXPECT_EQ(p.desc.luts[1].name, "NOISE");
  EXPECT_EQ(p.desc.luts[1].path, "noise.png");
  EXPECT_EQ(p.desc.luts[1].wrap, ShaderWrap::clamp_to_border);
  EXPECT_FALSE(p.desc.luts[1].linear);
  EXPECT_TRUE(p.desc.luts[1].mipmap);
  // Three entries, not four: the repeated DEPTH is merged. Only DEPTH has a value line, so only
  // DEPTH is marked set_by_preset.
  ASSERT_EQ(p.desc.parameters.size(), 3u);
  EXPECT_EQ(p.desc.parameters[0].name, "GAMMA");
  EXPECT_FALSE(p.desc.parameters[0].set_by_preset);
  EXPECT_EQ(p.desc.parameters[1].name, "DEPTH");
  EXPECT_TRUE(p.desc.parameters[1].set_by_preset);
  EXPECT_FLOAT_EQ(p.desc.parameters[1].value, 0.25f);
  EXPECT_EQ(p.desc.parameters[2].name, "EXTRA");
}

TEST(ShaderPresetParse, AtMostTenLookupTextures) {
  Parsed p = parse("shaders = 1\ntextures = T0;T1;T2;T3;T4;T5;T6;T7;T8;T9;T10;T11\nT11 = x.png\n");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.desc.luts.size(), size_t(kShaderMaxLuts));
  EXPECT_EQ(p.desc.luts.back().name, "T9");
  EXPECT_NE(p.err.find("p.glslp:3: Unknown key 'T11'"), std::string::npos) << p.err;
}

// Every complaint names the file and line; only a bad first key or count
// fails the preset.
TEST(ShaderPresetParse, Complaints) {
  // ok is the expected result of the parse; message is the whole expected stderr text.
  struct Case {
    const char* text;
    bool ok;
    const char* message;  // "" for none at all
  };
  const Case cases[] = {
      {"shaders = 0\n", false, ""},
      {"shaders = 21\n", false, ""},
      {"shaders = -1\n", false, ""},
      {"shaders = many\n", false, ""},
      {"shaders = 20\n", true, ""},
      {"", false, "p.glslp:1: Expecting 'shaders'\n"},
      {"# only a comment\n\nshader0 = a.glsl\nshaders = 1\n", false, "p.glslp:3: Expecting 'shaders'\n"},
      {"SHADERS = 1\n", false, "p.glslp:1: Expecting 'shaders'\n"},
      {"shaders = 1\nshader0 a.glsl\n", true, "p.glslp:2: Expecting key=value\n"},
      {"shaders\n", false, "p.glslp:1: Expecting key=value\np.glslp:1: Expecting 'shaders'\n"},
      {"shaders = 1\nbogus = 3\n", true, "p.glslp:2: Unknown key 'bogus'\n"},
      // A pass index at or past the count is no pass key.
      {"shaders = 2\nshader2 = c.glsl\n", true, "p.glslp:2: Unknown key 'shader2'\n"},
      // Text after the number is not a pass index either.
      {"shaders = 1\nshader0x = c.glsl\n", true, "p.glslp:2: Unknown key 'shader0x'\n"},
      {"shaders = 1\nscale_type_z0 = source\n", true, "p.glslp:2: Unknown key 'scale_type_z0'\n"},
      // A parameter must be listed before the preset may set it.
      {"shaders = 1\nGAMMA = 2.2\n", true, "p.glslp:2: Unknown key 'GAMMA'\n"},
      {"shaders = 1\nMASK_linear = true\n", true, "p.glslp:2: Unknown key 'MASK_linear'\n"},
  };
  // Each case parses its own text, so a complaint counts only for the case that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.err, c.message);
  }
}

TEST(ShaderPresetRead, FilesAndSingleShaders) {
  hosttest::ScratchDir dir("shader_preset_read");
  hosttest::write_file("zero.glslp", "shaders = 0\n");
  hosttest::write_file("good.glslp", "shaders = 1\nshader0 = x.glsl\n");
  ShaderPresetDesc d;
  struct Case {
    const char* path;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"good.glslp", true, ""},
      {"zero.glslp", false, "Unable to read file 'zero.glslp'\n"},
      {"missing.glslp", false, "Unable to read file 'missing.glslp'\n"},
      // A lone shader needs no preset file: its own file is read later.
      {"some/dir/lone.glsl", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    bool ok = shader_preset_read(c.path, &d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(ok, c.ok);
  }
  // d has been reused across every case above. The single pass found here shows that a successful
  // read replaces the passes instead of adding to them.
  ASSERT_TRUE(shader_preset_read("some/dir/lone.glsl", &d));
  ASSERT_EQ(d.passes.size(), 1u);
  // The lone pass keeps the shader's name relative to its folder. Joining "some/dir/" with that
  // name gives back the full path.
  EXPECT_EQ(shader_path_join(shader_path_folder("some/dir/lone.glsl"), d.passes[0].shader_path), "some/dir/lone.glsl");
  EXPECT_EQ(d.passes[0].filter, ShaderFilter::unset);
}

// A folder keeps its trailing slash and is empty for a bare name. A join only concatenates,
// leaving "../" in place, and an absolute path in either form replaces the folder.
TEST(ShaderPaths, FolderAndJoin) {
  EXPECT_EQ(shader_path_folder("a/b/c.glslp"), "a/b/");
  EXPECT_EQ(shader_path_folder("c.glslp"), "");
  EXPECT_EQ(shader_path_join("a/b/", "../x.glsl"), "a/b/../x.glsl");
  EXPECT_EQ(shader_path_join("a/b/", "/abs/x.glsl"), "/abs/x.glsl");
  EXPECT_EQ(shader_path_join("a/b/", "C:\\x.glsl"), "C:\\x.glsl");
}

TEST(ShaderSource, IncludesAndParameterPragmas) {
  hosttest::ScratchDir dir("shader_source");
  ASSERT_TRUE(std::filesystem::create_directories("lib/inner"));
  hosttest::write_file("main.glsl",
                       "#version 330 core\n"
                       "#pragma parameter DEPTH \"Scanline depth\" 0.5 0.0 1.0 0.05\n"
                       "#include \"lib/common.inc\"\n"
                       "#pragma parameter GAMMA Gamma 2.2 1.0 3.0\n"
                       "#pragma optimize(on)\n"
                       "void main() {}\n");
  hosttest::write_file("lib/common.inc", "// common\n#include inner/deep.inc\nfloat common_value;");
  hosttest::write_file("lib/inner/deep.inc", "#pragma parameter BOOST \"Boost\" 4.0 1.0 2.0\nfloat deep_value;\n");

  ShaderPresetDesc preset;
  // The preset named DEPTH with a value outside the pragma's range, and
  // GAMMA with one inside it.
  ASSERT_TRUE(shader_preset_parse_text("p.glslp", "shaders = 1\nparameters = DEPTH;GAMMA\nDEPTH = 1.75\nGAMMA = 1.8\n",
                                       &preset));
  std::string src;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(shader_source_read("main.glsl", &preset, &src));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(src,
            "#version 330 core\n"
            "// common\n"
            "float deep_value;\n"
            "float common_value;\n"
            "#pragma optimize(on)\n"
            "void main() {}\n");

  // The preset's own parameters come first in list order, and BOOST is appended when deep.inc
  // declares it.
  ASSERT_EQ(preset.parameters.size(), 3u);
  const ShaderParameter& depth = preset.parameters[0];
  const ShaderParameter& gamma = preset.parameters[1];
  const ShaderParameter& boost = preset.parameters[2];
  EXPECT_EQ(boost.name, "BOOST");
  // The preset's values survive the pragmas' defaults ...
  EXPECT_FLOAT_EQ(depth.value, 1.75f);
  EXPECT_FLOAT_EQ(gamma.value, 1.8f);
  EXPECT_FLOAT_EQ(boost.value, 4.0f);
  EXPECT_FLOAT_EQ(depth.minimum, 0.0f);
  EXPECT_FLOAT_EQ(depth.maximum, 1.0f);
  // ... and are still held to the pragmas' ranges.
  shader_preset_clamp_parameters(&preset);
  EXPECT_FLOAT_EQ(depth.value, 1.0f);
  EXPECT_FLOAT_EQ(gamma.value, 1.8f);
  EXPECT_FLOAT_EQ(boost.value, 2.0f);
}

TEST(ShaderSource, Failures) {
  hosttest::ScratchDir dir("shader_source_fail");
  hosttest::write_file("empty.glsl", "");
  hosttest::write_file("only_pragma.glsl", "#pragma parameter A \"a\" 1 0 2\n");
  hosttest::write_file("bad_include.glsl", "void f();\n#include \"nowhere.inc\"\n");
  hosttest::write_file("loop_a.glsl", "#include loop_b.glsl\n");
  hosttest::write_file("loop_b.glsl", "#include loop_a.glsl\n");
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"missing.glsl", "Unable to read file 'missing.glsl'\n"},
      {"empty.glsl", "Couldn't read shader in file 'empty.glsl'\n"},
      {"only_pragma.glsl", "Couldn't read shader in file 'only_pragma.glsl'\n"},
      {"bad_include.glsl", "Unable to read file 'nowhere.inc'\n"},
      // Files that include each other stop instead of recursing forever.
      {"loop_a.glsl", "Unable to read file 'loop_a.glsl'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ShaderPresetDesc preset;
    std::string src;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shader_source_read(c.path, &preset, &src));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// A 1 x 1 RGB BMP written byte by byte, junk, and a header claiming a huge picture.
TEST(ShaderImage, DecodesToRgbaAndRefusesJunk) {
  const uint8_t bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                         24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0x30, 0x20, 0x10, 0};  // blue, green, red
  ShaderImage img;
  // The stored blue, green, red triple comes out as red, green, blue with alpha 255 added, while
  // channels still reports the three channels in the source.
  ASSERT_TRUE(shader_image_decode(bmp, sizeof bmp, &img));
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.channels, 3);
  ASSERT_EQ(img.rgba.size(), 4u);
  EXPECT_EQ(img.rgba[0], 0x10);
  EXPECT_EQ(img.rgba[1], 0x20);
  EXPECT_EQ(img.rgba[2], 0x30);
  EXPECT_EQ(img.rgba[3], 0xFF);

  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(shader_image_decode(junk, sizeof junk, &img));
  // A null buffer of length zero is refused like junk.
  EXPECT_FALSE(shader_image_decode(nullptr, 0, &img));
  // Headers that claim huge pictures are refused before anything is decoded.
  struct Claim {
    uint32_t width, height;
  };
  // A width or height of 100000 is refused. 4096 x 2048 is 8,388,608 pixels, which the trailing
  // comment places past the pixel cap.
  const Claim claims[] = {{100000, 1}, {1, 100000}, {4096, 2048}};  // the last is past the pixel cap
  for (const Claim& c : claims) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Each claim copies the valid BMP and changes only its width and height fields at bytes 18 and
    // 22. A refusal can therefore come only from the claimed size.
    uint8_t big[sizeof bmp];
    memcpy(big, bmp, sizeof bmp);
    memcpy(big + 18, &c.width, 4);
    memcpy(big + 22, &c.height, 4);
    EXPECT_FALSE(shader_image_decode(big, sizeof big, &img));
    // After a refusal, the image is left with width 0 and no pixels.
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.rgba.empty());
  }
}

}  // namespace

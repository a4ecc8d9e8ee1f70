// Draws the demo's graphics and synthesises its sound, writing the binary
// pieces the 65816 program and the sound driver include:
//   bg_tiles.bin bg1_map.bin bg2_map.bin   4bpp scenery and the two maps
//   font.bin logo_map.bin                  2bpp text tiles and the title logo
//   obj_tiles.bin palette.bin hdma_sky.bin sprites, all 256 colours, sky
//   samples.brr assets.inc                 BRR samples, pitch table, offsets
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The output folder, set from argv[1] before any file is written.
std::string g_out;

// This returns false only when fopen fails, and the message names the full path.
bool write_file(const std::string& name, const Bytes& b) {
  std::string path = g_out + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "demo_assets: cannot write %s\n", path.c_str());
    return false;
  }
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
  return true;
}

// Packs 5-bit channels with red in bits 0–4, green in 5–9 and blue in 10–14. Each channel is
// masked first, so 32 wraps to 0. Example: bgr(31, 14, 4) = 4096 + 448 + 31 = 0x11DF.
uint16_t bgr(int r, int g, int b) { return uint16_t((b & 31) << 10 | (g & 31) << 5 | (r & 31)); }

// ---- pictures as palette indices -----------------------------------------------

struct Image {
  int w, h;
  std::vector<uint8_t> px;
  // Every pixel starts at index 0, which the tile cutters treat as the blank colour.
  Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_ * h_), 0) {}
  // at() has no bounds check. set() drops writes outside the picture, so drawing code may overrun
  // the edges through set().
  uint8_t& at(int x, int y) { return px[size_t(y * w + x)]; }
  void set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = c;
  }
};

// One 8x8 tile of a picture in the console's planar format.
Bytes planar_tile(Image& img, int tx, int ty, int bpp) {
  // The tile is 8 bytes per plane: 32 bytes for 4bpp and 16 for 2bpp.
  Bytes t(size_t(bpp * 8), 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t c = img.at(tx * 8 + x, ty * 8 + y);
      for (int p = 0; p < bpp; p++) {
        if (!(c >> p & 1)) continue;
        // Planes come in pairs, with planes 0 and 1 interleaved row by row in the first 16 bytes
        // and planes 2 and 3 in the next 16. Example: at 4bpp, colour 5 at x=2, y=3 sets bit 0x20
        // in bytes 6 and 22.
        size_t at = size_t((p / 2) * 16 + y * 2 + (p & 1));
        t[at] |= uint8_t(0x80 >> x);
      }
    }
  return t;
}

// ---- scenery ----------------------------------------------------------------------

double ridge(double x, double base, const double (*waves)[3], int n) {
  // Each row of waves holds an amplitude, a cycle count per 256 pixels and a phase. With the
  // whole-number cycle counts used below, ridge(x + 256) equals ridge(x).
  double y = base;
  for (int i = 0; i < n; i++) y += waves[i][0] * std::sin(2 * M_PI * (x * waves[i][1] / 256.0) + waves[i][2]);
  return y;
}

void ellipse(Image& img, double cx, double cy, double rx, double ry, uint8_t c) {
  // Scans the bounding box with a one-pixel margin. x wraps modulo 256, so -3 becomes 253 and an
  // ellipse crossing an edge continues on the other side, while set() clips y.
  for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
    for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
      double dx = (x - cx) / rx, dy = (y - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) img.set(((x % 256) + 256) % 256, y, c);
    }
}

// Far layer: clouds and two mountain ridges, periodic over 256 pixels so the
// layer scrolls without a seam.
Image draw_far() {
  Image img(256, 256);
  static const double far_w[][3] = {{18, 1, 0.3}, {9, 3, 1.1}, {5, 7, 2.0}};
  static const double near_w[][3] = {{12, 2, 2.5}, {7, 5, 0.4}, {3, 11, 1.3}};
  const struct {
    double x, y, rx, ry;
  } clouds[] = {{30, 40, 22, 7}, {48, 36, 14, 8}, {120, 60, 26, 6}, {136, 55, 12, 7},
                {200, 30, 20, 6}, {214, 27, 12, 6}, {90, 22, 10, 4}};
  for (auto& c : clouds) {
    // A colour-5 ellipse drawn one line lower goes underneath. The smaller colour-4 body on top
    // leaves a rim of 5 below and around it.
    ellipse(img, c.x, c.y + 1, c.rx, c.ry, 5);
    ellipse(img, c.x, c.y, c.rx - 2, c.ry - 2, 4);
  }
  for (int x = 0; x < 256; x++) {
    int far = int(ridge(x, 120, far_w, 3));
    int near = int(ridge(x, 150, near_w, 3));
    for (int y = far; y < 224; y++) img.set(x, y, (y < far + 3 && far < 108) ? 3 : 1);
    for (int y = near; y < 224; y++) img.set(x, y, (y == near) ? 6 : 2);
  }
  return img;
}

// Near layer: the meadow the baskets stand on, with grass tufts and flowers.
Image draw_ground() {
  Image img(256, 256);
  // A fixed seed makes the meadow identical on every build. Each call advances the state and
  // returns 15 bits.
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int x = 0; x < 256; x++) {
    // The surface wobbles ±2 lines around 200 with a period of 32 pixels, which divides 256.
    int top = 200 + int(2 * std::sin(x * 2 * M_PI / 32));
    for (int y = top; y < 224; y++) {
      // The ternary calls rnd() only for rows from top+7 downward, so adding or reordering calls
      // shifts every later random value. Rows top+7 and top+8 are then forced to colour 3.
      uint8_t c = y < top + 2 ? 2 : y < top + 7 ? 1 : (rnd() % 7 == 0 ? 5 : 4);
      if (y >= top + 7 && y < top + 9) c = 3;
      img.set(x, y, c);
    }
    // One column in three gets a grass tuft of 1 to 4 pixels directly above the surface.
    if (rnd() % 3 == 0)
      for (int y = top - 1 - int(rnd() % 4); y < top; y++) img.set(x, y, 2);
  }
  for (int i = 0; i < 14; i++) {
    // Flowers land at x 3–252 and y 206–209, with a colour-7 centre and four colour-8 neighbours.
    int fx = int(rnd() % 250) + 3, fy = 206 + int(rnd() % 4);
    img.set(fx, fy, 7);
    img.set(fx - 1, fy, 8);
    img.set(fx + 1, fy, 8);
    img.set(fx, fy - 1, 8);
    img.set(fx, fy + 1, 8);
  }
  return img;
}

// Cuts both layers into one deduplicated 4bpp tile set (tile 0 blank) and a
// 32x32 map per layer.
void scenery(Bytes* tiles, Bytes* map1, Bytes* map2) {
  // The table maps tile bytes to a tile index and is shared by both layers, so a tile that appears
  // in both is stored once. The all-zero tile is fixed at 0.
  std::map<Bytes, int> seen;
  Bytes blank(32, 0);
  seen[blank] = 0;
  *tiles = blank;
  // Each map is 2048 bytes, holding 32×32 two-byte entries. Only 28 rows are cut, so rows 28–31
  // stay tile 0 with palette 0.
  auto cut = [&](Image img, int palette, Bytes* map) {
    map->assign(2048, 0);
    for (int ty = 0; ty < 28; ty++)
      for (int tx = 0; tx < 32; tx++) {
        Bytes t = planar_tile(img, tx, ty, 4);
        auto it = seen.find(t);
        int index;
        if (it == seen.end()) {
          // Because the blank tile is entry 0, seen.size() equals the number of tiles already
          // stored. Example: blank plus 3 tiles gives index 4, appended at byte 128.
          index = int(seen.size());
          seen[t] = index;
          tiles->insert(tiles->end(), t.begin(), t.end());
        } else {
          index = it->second;
        }
        // The tile index sits in the low bits and the palette at bit 10, so the index has to stay
        // under 1024 to keep clear of the palette bits.
        uint16_t entry = uint16_t(index | palette << 10);
        (*map)[size_t((ty * 32 + tx) * 2)] = uint8_t(entry);
        (*map)[size_t((ty * 32 + tx) * 2 + 1)] = uint8_t(entry >> 8);
      }
  };
  // Palettes 2 and 3 are 16-colour blocks starting at entries 32 and 48, where palette() places
  // the ground and far colours.
  cut(draw_ground(), 2, map1);
  cut(draw_far(), 3, map2);
}

// ---- text ------------------------------------------------------------------------

// 5x7 glyphs for $20-$5F, seven rows of five; '#' marks ink. Characters
// without a glyph stay blank.
const char* glyph(char ch) {
  // Each string holds 35 characters in row-major order. The map is built once, on the first call.
  static const std::map<char, const char*> g = {
      {'0', ".###.#...##..###.#.###..##...#.###."},
      {'1', "..#...##....#....#....#....#...###."},
      {'2', ".###.#...#....#..##..#...#....#####"},
      {'3', "####.....#...#...##.....##...#.###."},
      {'4', "...#...##..#.#.#..#.#####...#....#."},
      {'5', "######....####.....#....##...#.###."},
      {'6', "..##..#...#....####.#...##...#.###."},
      {'7', "#####....#...#...#...#....#....#..."},
      {'8', ".###.#...##...#.###.#...##...#.###."},
      {'9', ".###.#...##...#.####....#...#..##.."},
      {'A', ".###.#...##...#######...##...##...#"},
      {'B', "####.#...##...#####.#...##...#####."},
      {'C', ".###.#...##....#....#....#...#.###."},
      {'D', "###..#..#.#...##...##...##..#.###.."},
      {'E', "######....#....####.#....#....#####"},
      {'F', "######....#....####.#....#....#...."},
      {'G', ".###.#...##....#.####...##...#.####"},
      {'H', "#...##...##...#######...##...##...#"},
      {'I', ".###...#....#....#....#....#...###."},
      {'J', "..###...#....#....#....#.#..#..##.."},
      {'K', "#...##..#.#.#..##...#.#..#..#.#...#"},
      {'L', "#....#....#....#....#....#....#####"},
      {'M', "#...###.###.#.##.#.##...##...##...#"},
      {'N', "#...###..##.#.##..###...##...##...#"},
      {'O', ".###.#...##...##...##...##...#.###."},
      {'P', "####.#...##...#####.#....#....#...."},
      {'Q', ".###.#...##...##...##.#.##..#..##.#"},
      {'R', "####.#...##...#####.#.#..#..#.#...#"},
      {'S', ".#####....#.....###.....#....#####."},
      {'T', "#####..#....#....#....#....#....#.."},
      {'U', "#...##...##...##...##...##...#.###."},
      {'V', "#...##...##...##...##...#.#.#...#.."},
      {'W', "#...##...##...##.#.##.#.##.#.#.#.#."},
      {'X', "#...##...#.#.#...#...#.#.#...##...#"},
      {'Y', "#...##...#.#.#...#....#....#....#.."},
      {'Z', "#####....#...#...#...#...#....#####"},
      {'-', "...............#####..............."},
      {'.', "..........................##...##.."},
      {':', "......##...##........##...##......."},
      {'!', "..#....#....#....#....#.........#.."},
      {'*', "......#.#.##########.###...#......."},
      {'/', "....#....#...#...#...#...#....#...."},
      {'?', ".###.#...#....#...#...#.........#.."},
      {'=', "..........#####.....#####.........."},
      {'>', ".#.....#.....#.....#...#...#...#..."},
      {'_', "..............................#####"},
  };
  auto it = g.find(ch);
  // Any character missing from the map, such as the space or lower case, yields nullptr, and its
  // tile stays blank.
  return it == g.end() ? nullptr : it->second;
}

// Glyph ink in colour 1 with a colour-2 shadow one pixel down and right.
void draw_glyph(Image& img, int ox, int oy, char ch, int scale) {
  const char* bits = glyph(ch);
  if (!bits) return;
  // n guards against a short string, and the 35 limit ignores any extra characters.
  int n = int(strlen(bits));
  // Pass 0 draws every shadow first, and only onto colour 0. Pass 1 then draws the ink, so a
  // neighbour's shadow never covers ink.
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < 35 && i < n; i++) {
      if (bits[i] != '#') continue;
      int gx = (i % 5), gy = (i / 5);
      for (int sy = 0; sy < scale; sy++)
        for (int sx = 0; sx < scale; sx++) {
          // The +1 leaves a blank left column. At scale 1 the glyph covers columns 1–5 of its
          // 8-pixel cell, and its shadow reaches column 6.
          int x = ox + 1 + gx * scale + sx, y = oy + gy * scale + sy;
          if (pass == 0) {
            if (img.at(x + 1, y + 1) == 0) img.set(x + 1, y + 1, 2);
          } else {
            // At scale 2 the glyph is 14 pixels tall, and pixel rows 7 and below take colour 3,
            // which gives the logo a two-tone lower half.
            img.set(x, y, scale > 1 && gy * scale + sy >= 7 ? 3 : 1);
          }
        }
    }
}

// 64 ASCII tiles, then the title logo drawn at double size.
void font(Bytes* tiles, Bytes* logo_map, int* logo_tiles) {
  Image ascii(8 * 64, 8);
  // Tile c holds character 0x20 + c, so a tile's index is its ASCII code minus 0x20, covering
  // $20–$5F.
  for (int c = 0; c < 64; c++) draw_glyph(ascii, c * 8, 0, char(0x20 + c), 1);
  for (int c = 0; c < 64; c++) {
    Bytes t = planar_tile(ascii, c, 0, 2);
    tiles->insert(tiles->end(), t.begin(), t.end());
  }
  const char* title = "STAR CATCH";
  // The 10 characters make 20 tile columns by 2 rows at 16 pixels per character. The extra 8
  // pixels each way hold the shadow and the unchecked at() lookups.
  const int cols = 2 * int(strlen(title)), rows = 2;
  Image logo(8 * cols + 8, 8 * rows + 8);
  for (int i = 0; title[i]; i++) draw_glyph(logo, i * 16, 0, title[i], 2);
  logo_map->clear();
  // Logo tiles are numbered from 64, after the ASCII set. An empty tile reuses tile 0, the space,
  // which has no glyph and is therefore blank.
  int next = 64;
  std::map<Bytes, int> seen;
  for (int ty = 0; ty < rows; ty++)
    for (int tx = 0; tx < cols; tx++) {
      Bytes t = planar_tile(logo, tx, ty, 2);
      int index;
      if (std::all_of(t.begin(), t.end(), [](uint8_t b) { return b == 0; })) {
        index = 0;
      } else if (seen.count(t)) {
        index = seen[t];
      } else {
        index = next++;
        seen[t] = index;
        tiles->insert(tiles->end(), t.begin(), t.end());
      }
      uint16_t entry = uint16_t(index | 0x2000 | 1 << 10);  // priority, palette 1
      logo_map->push_back(uint8_t(entry));
      logo_map->push_back(uint8_t(entry >> 8));
    }
  *logo_tiles = next;
}

// ---- sprites -------------------------------------------------------------------------

// Sheet of 16 tiles by 2 rows: every 16x16 sprite sits at an even tile index.
Bytes sprites() {
  // The 128×16 sheet holds 8 sprites. Cut into 16 tiles per row, sprite k has tiles 2k and 2k+1 in
  // row 0 and 16+2k and 17+2k in row 1.
  Image s(128, 16);
  // in() clips to one 16×16 cell, which lets the basket loop split x across sprites 0 and 1 with
  // x/16 and x%16.
  auto in = [&](int sprite, int x, int y, uint8_t c) {
    if (x >= 0 && x < 16 && y >= 0 && y < 16) s.at(sprite * 16 + x, y) = c;
  };
  // Basket, 32 wide over sprites 0 and 1: rim, woven body, a band in colour 5.
  for (int y = 4; y < 16; y++) {
    // The inset grows by one pixel every three rows from y=4, from 0 at y=4 to 3 at y=15, so the
    // sides slope inward.
    int inset = (y - 4) / 3;
    for (int x = inset; x < 32 - inset; x++) {
      uint8_t c = ((x + y) % 4 < 2) ? 1 : 2;
      // Later assignments win, so the outline and bottom row override the band, and the band
      // overrides the weave.
      if (y < 6) c = (y == 4) ? 3 : 4;
      if (y == 9 || y == 10) c = 5;
      if (x == inset || x == 31 - inset || y == 15) c = 4;
      in(x / 16, x % 16, y, c);
    }
  }
  // Star (sprite 2): five points, outline, highlight.
  {
    const double cx = 7.5, cy = 8;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        double dx = x - cx, dy = y - cy;
        double a = std::atan2(dy, dx) + M_PI / 2, r = std::sqrt(dx * dx + dy * dy);
        // k is the position within the current 72° sector, from 0 to 1. The edge peaks at 7.8 at
        // sector borders and drops to 3.2 midway. The +π/2 puts a point straight up, and +10π
        // keeps fmod's argument positive.
        double k = std::fmod(a + 10 * M_PI, 2 * M_PI / 5) / (2 * M_PI / 5);
        double edge = 3.2 + 4.6 * std::fabs(1 - 2 * k);
        if (r <= edge) in(2, x, y, 1);
        else if (r <= edge + 0.9) in(2, x, y, 4);
      }
    in(2, 6, 6, 3), in(2, 7, 6, 3), in(2, 6, 7, 3);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        if (s.at(2 * 16 + x, y) == 1 && (x + y > 17)) s.at(2 * 16 + x, y) = 2;
  }
  // Bomb (sprite 3): round body, shine, fuse and its spark.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      double dx = x - 7.5, dy = y - 9.5, r = std::sqrt(dx * dx + dy * dy);
      // The upper-left cap, where dx + dy < -4, takes colour 2.
      if (r <= 5.8) in(3, x, y, (dx + dy < -4) ? 2 : 1);
    }
  in(3, 5, 7, 3), in(3, 6, 6, 3);
  in(3, 10, 4, 4), in(3, 11, 3, 4), in(3, 12, 2, 4);
  in(3, 13, 1, 5), in(3, 12, 0, 6), in(3, 14, 1, 6), in(3, 13, 2, 6);
  // Sparkle (sprite 4): a four-pointed glint.
  for (int i = -6; i <= 6; i++) {
    // Each arm is 13 pixels long: colour 3 where |i| < 3, colour 1 where |i| < 5, and colour 2 at
    // the tips.
    uint8_t c = std::abs(i) < 3 ? 3 : std::abs(i) < 5 ? 1 : 2;
    in(4, 7 + i, 8, c), in(4, 7, 8 + i, c);
  }
  in(4, 5, 6, 2), in(4, 9, 6, 2), in(4, 5, 10, 2), in(4, 9, 10, 2);
  // Burst (sprite 5): a ragged ball of fire.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      double dx = x - 7.5, dy = y - 7.5, r = std::sqrt(dx * dx + dy * dy);
      // The radius swings between 4.5 and 7.5 in seven lobes.
      double wob = 6 + 1.5 * std::sin(std::atan2(dy, dx) * 7);
      if (r <= wob) in(5, x, y, r < 2.5 ? 3 : r < 4.5 ? 1 : 2);
    }
  Bytes out;
  // The sheet is cut into 32 tiles of 32 bytes, 1024 bytes in all.
  for (int ty = 0; ty < 2; ty++)
    for (int tx = 0; tx < 16; tx++) {
      Bytes t = planar_tile(s, tx, ty, 4);
      out.insert(out.end(), t.begin(), t.end());
    }
  return out;
}

Bytes palette() {
  // Entries that are never set stay 0. Sprite palettes start at 128 in 16-entry steps, and the
  // second basket palette at 144 differs only in entry 5.
  std::vector<uint16_t> c(256, 0);
  c[0] = bgr(2, 2, 9);
  c[1] = bgr(31, 31, 31), c[2] = bgr(3, 3, 7), c[3] = bgr(31, 27, 6);    // text
  c[5] = bgr(31, 29, 10), c[6] = bgr(6, 3, 2), c[7] = bgr(31, 14, 4);     // logo
  const uint16_t ground[] = {0, bgr(8, 22, 6), bgr(12, 28, 8), bgr(5, 14, 4), bgr(14, 9, 4),
                             bgr(10, 6, 3), 0, bgr(31, 31, 31), bgr(31, 14, 22)};
  for (int i = 0; i < 9; i++) c[32 + i] = ground[i];
  const uint16_t far[] = {0, bgr(10, 6, 17), bgr(6, 4, 12), bgr(24, 24, 29), bgr(26, 24, 30), bgr(18, 16, 26),
                          bgr(9, 7, 15)};
  for (int i = 0; i < 7; i++) c[48 + i] = far[i];
  const uint16_t basket[] = {0, bgr(24, 15, 6), bgr(18, 10, 4), bgr(31, 24, 14), bgr(10, 5, 2), bgr(29, 6, 6)};
  for (int i = 0; i < 6; i++) c[128 + i] = basket[i], c[144 + i] = basket[i];
  c[144 + 5] = bgr(6, 14, 31);
  const uint16_t star[] = {0, bgr(31, 29, 6), bgr(31, 22, 2), bgr(31, 31, 28), bgr(18, 10, 0)};
  for (int i = 0; i < 5; i++) c[160 + i] = star[i];
  const uint16_t bomb[] = {0, bgr(4, 4, 6), bgr(12, 12, 16), bgr(24, 24, 28), bgr(24, 16, 8), bgr(31, 28, 6),
                           bgr(31, 8, 4)};
  for (int i = 0; i < 7; i++) c[176 + i] = bomb[i];
  const uint16_t fx[] = {0, bgr(31, 20, 4), bgr(31, 8, 2), bgr(31, 31, 24)};
  for (int i = 0; i < 4; i++) c[192 + i] = fx[i];
  Bytes out;
  // Each colour is written low byte first, giving 512 bytes.
  for (uint16_t v : c) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
  return out;
}

// Fixed colour added to the backdrop, four lines per step: a dusk sky, deep
// blue at the top warming to orange at the horizon. Two bytes per entry for
// the write-twice transfer: red, then blue.
Bytes sky_table() {
  // The layout of 56 steps of (4, 0x20|r, 0x80|b) plus a final 0, 169 bytes in all, is exactly
  // what demo_night_sky's looks_like_sky searches the ROM for.
  Bytes t;
  for (int i = 0; i < 56; i++) {
    double f = i / 55.0;
    // Red rises quadratically from 2 at the top to 24 at the horizon, and blue falls from 10 to 0.
    // Both stay within 0–31, so the &31 below never wraps.
    int r = int(std::round(2 + 22 * f * f));
    int b = int(std::round(10 * (1 - f)));
    t.push_back(4);
    t.push_back(uint8_t(0x20 | (r & 31)));
    t.push_back(uint8_t(0x80 | (b & 31)));
  }
  t.push_back(0);
  return t;
}

// ---- sound -------------------------------------------------------------------------------

// BRR with filter 0: for each block of 16 samples the smallest shift that
// holds every nibble.
Bytes brr(const std::vector<int>& pcm, bool loop) {
  Bytes out;
  // The block count is rounded up, and the missing tail samples are read as 0.
  size_t blocks = (pcm.size() + 15) / 16;
  for (size_t b = 0; b < blocks; b++) {
    int shift = 0;
    // Takes the first shift from 0 to 11 at which every sample ×2 / 2^shift rounds into -8..7. If
    // none fits, the shift is 12 and the values are clamped below. Example: a peak of 5000 gives
    // 10000/1024 ≈ 9.8 at shift 10, which fails, and 4.9 at shift 11, which fits.
    for (; shift < 12; shift++) {
      bool fits = true;
      for (int i = 0; i < 16 && fits; i++) {
        size_t at = b * 16 + size_t(i);
        int v = at < pcm.size() ? pcm[at] : 0;
        int n = int(std::lround(double(v) * 2 / (1 << shift)));
        fits = n >= -8 && n <= 7;
      }
      if (fits) break;
    }
    uint8_t header = uint8_t(shift << 4);
    // The shift sits in the high nibble with filter 0. Only the last block gets the end flag (1),
    // with the loop flag added for looping samples (3).
    if (b + 1 == blocks) header |= loop ? 3 : 1;
    out.push_back(header);
    for (int i = 0; i < 16; i += 2) {
      int nib[2];
      for (int k = 0; k < 2; k++) {
        size_t at = b * 16 + size_t(i + k);
        int v = at < pcm.size() ? pcm[at] : 0;
        int n = int(std::lround(double(v) * 2 / (1 << shift)));
        // The value is clamped and then masked to a two's-complement nibble, so -1 becomes 15.
        nib[k] = std::max(-8, std::min(7, n)) & 15;
      }
      // The earlier sample of each pair goes in the high nibble.
      out.push_back(uint8_t(nib[0] << 4 | nib[1]));
    }
  }
  return out;
}

std::vector<int> one_period(double (*wave)(double), int amplitude) {
  std::vector<int> p(32);
  // Samples exactly one cycle of the wave in 32 steps.
  for (int i = 0; i < 32; i++) p[size_t(i)] = int(std::lround(amplitude * wave(i / 32.0)));
  return p;
}

double square(double t) { return t < 0.5 ? 1 : -1; }
double sine(double t) { return std::sin(2 * M_PI * t); }
// Runs from -1 at t=0 up to 1 at t=0.5 and back to -1.
double triangle(double t) { return t < 0.5 ? 4 * t - 1 : 3 - 4 * t; }

// A falling-pitch thump at 16 kHz.
std::vector<int> kick() {
  // 1024 samples last 64 ms at 16 kHz. The frequency falls from 165 Hz toward 45 Hz, and
  // accumulating the phase keeps the sweep continuous.
  std::vector<int> p(1024);
  double phase = 0;
  for (int i = 0; i < 1024; i++) {
    double t = i / 16000.0;
    double f = 45 + 120 * std::exp(-t * 40);
    phase += f / 16000.0;
    double env = std::exp(-t * 22);
    p[size_t(i)] = int(std::lround(14000 * env * std::sin(2 * M_PI * phase)));
  }
  return p;
}

bool sound() {
  struct Sample {
    const char* name;
    std::vector<int> pcm;
    bool loop;
  };
  Sample samples[] = {{"SQUARE", one_period(square, 5000), true},
                      {"SINE", one_period(sine, 9000), true},
                      {"TRIANGLE", one_period(triangle, 9000), true},
                      {"KICK", kick(), false}};
  Bytes all;
  std::string inc = "; written by demo_assets\n";
  for (const Sample& s : samples) {
    char line[96];
    // Each offset is the sample's byte position in samples.brr, taken before it is appended. A
    // 32-sample period is 2 blocks of 9 bytes, so SQUARE, SINE, TRIANGLE and KICK sit at 0, 18, 36
    // and 54.
    snprintf(line, sizeof line, "SAMPLE_%s_OFS = %u\n", s.name, unsigned(all.size()));
    inc += line;
    Bytes b = brr(s.pcm, s.loop);
    all.insert(all.end(), b.begin(), b.end());
  }
  // Notes 1..60 are C2..B6 for the 32-sample periods; 61 plays the kick at
  // 16 kHz and 62 drives the noise voice.
  inc += "NOTE_KICK = 61\nNOTE_NOISE = 62\n.macro pitch_table_bytes part\n";
  std::vector<int> pitch;
  for (int n = 0; n < 60; n++) {
    // Pitch is f × 32 samples × 4096 / 32000. Example: n=33 is 440 Hz, which gives lround(1802.24)
    // = 1802. The value is capped at 0x3FFF.
    double f = 440.0 * std::pow(2.0, (n + 24 - 57) / 12.0);
    pitch.push_back(std::min(0x3FFF, int(std::lround(f * 32 * 4096 / 32000))));
  }
  // 0x0800 is 4096 × 16000/32000, which plays the kick at the 16 kHz it was synthesised at.
  pitch.push_back(0x0800);
  pitch.push_back(0x1000);
  // This writes two .byte rows, the low bytes and then the high bytes. The leading 0 makes each
  // value's position equal its note number, so note 0 is unused.
  for (int part = 0; part < 2; part++) {
    inc += part == 0 ? "  .if part = 0\n    .byte 0" : "  .else\n    .byte 0";
    for (int p : pitch) {
      char v[16];
      snprintf(v, sizeof v, ",$%02X", part == 0 ? p & 0xFF : p >> 8);
      inc += v;
    }
    inc += "\n";
  }
  inc += "  .endif\n.endmacro\n";
  // If assets.inc cannot be opened, this returns false without writing samples.brr.
  FILE* f = fopen((g_out + "/assets.inc").c_str(), "w");
  if (!f) return false;
  fputs(inc.c_str(), f);
  fclose(f);
  return write_file("samples.brr", all);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: demo_assets <output folder>\n");
    return 2;
  }
  g_out = argv[1];
  Bytes tiles, map1, map2, font_tiles, logo_map;
  int logo_tiles = 0;
  scenery(&tiles, &map1, &map2);
  font(&font_tiles, &logo_map, &logo_tiles);
  // && stops at the first failed write, so later files are not written. sound() runs last.
  bool ok = write_file("bg_tiles.bin", tiles) && write_file("bg1_map.bin", map1) && write_file("bg2_map.bin", map2) &&
            write_file("font.bin", font_tiles) && write_file("logo_map.bin", logo_map) &&
            write_file("obj_tiles.bin", sprites()) && write_file("palette.bin", palette()) &&
            write_file("hdma_sky.bin", sky_table()) && sound();
  if (!ok) return 1;
  // The scenery count includes the blank tile 0.
  printf("demo_assets: %zu scenery tiles, %d text tiles\n", tiles.size() / 32, logo_tiles);
  return 0;
}

// The GLSL programs of the HD Mode 7 renderer: one vertex stage (a
// full-screen triangle without vertex data), the composite program that
// redraws every output pixel, the coordinate program that resolves the
// texture coordinates of lines with a varying matrix in double precision,
// and the box filter that reduces a supersampled image.
#include "video/gl_hd_gpu.h"

// Holds the shader text that turns the captured planes into a picture. Vertices 0, 1 and 2 become
// (-1,-1), (3,-1) and (-1,3), one triangle that covers the viewport without a buffer. The
// composite maps each output pixel to a captured pixel and a position within it, then copies the
// native pixel or fetches a texel, picks the main and sub screen winners by key, and applies
// colour math, brightness and overlay. For affine lines it interpolates the coordinate program's
// output, recomputing from doubles near texel boundaries. The box filter averages the result when
// it was drawn enlarged.
const char kHdVertexSource[] = "#version 330 core\n"
                               "void main() {\n"
                               "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                               "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                               "}\n";

// Compiled behind "#version 330 core" (register variant) or "#version 400
// core" with HD_AFFINE (affine variant: lines of kinds 3 and 4 take their
// coordinates from the coordinate plane or the row's doubles).
const char kHdCompositeSource[] = R"(
uniform usampler2D native_plane;
uniform usampler2D object_plane;
uniform usampler2D palette_plane;
uniform isampler2D metadata;
uniform usampler2DArray picture;
uniform usampler2DArray tilemaps;
uniform usampler2D affine_plane;
uniform usampler2D overlay_plane;
uniform isampler2D coordinate_plane;
uniform ivec2 requested;
uniform ivec2 output_size;
uniform int scale;
uniform int sampling;
out vec4 result;

int fd(int n, int d) { return n >= 0 ? n / d : -1 - (-(n + 1)) / d; }

// floor((start + x step + (sx step + sy line_step) / scale) / 256) without
// overflow.
int coord(int start, int step, int line_step, int x, int sx, int sy) {
  int q = start + x * step;
  int b = fd(q, 256);
  return b + fd((q - 256 * b) * scale + sx * step + sy * line_step, 256 * scale);
}

bool cond(int mode, bool inside) {
  return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);
}

uint vram(int a, int layer) {
  return texelFetch(picture, ivec3(a & 255, (a >> 8) & 127, layer), 0).r;
}

#ifdef HD_AFFINE
double canonical(double v) {
  double n = floor(v + 0.5LF);
  return abs(v - n) <= max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF ? n : v;
}

// One axis from the coordinate plane: the position between this column's
// left edge (lo) and the next one's (hi); uncertain near a texel boundary.
void plane_axis(int lo_int, int lo_frac, int hi_int, int hi_frac, int sx, inout int t, inout bool uncertain) {
  if ((lo_frac & 65536) != 0) {
    t = lo_int;
    uncertain = false;
    return;
  }
  int frac = lo_frac & 65535;
  int delta = (hi_int - lo_int) * 65536 + hi_frac - frac;
  int numerator = frac * scale + sx * delta;
  int den = scale * 65536;
  int q = fd(numerator, den);
  int rem = numerator - q * den;
  t = lo_int + q;
  uncertain = rem <= 2 * scale || rem >= den - 2 * scale;
}

double unpack_double(uvec2 v) { return packDouble2x32(v); }
#endif

uint channel(uint c, int shift) { return (c >> uint(shift)) & 255u; }

uint colour_of(int w, uvec4 obj, int modes, int line) {
  int id = (w >> 8) & 15;
  if (id == 0 && (modes & 1) != 0) {
    int i = w & 255;
    return uint(((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7));
  }
  if (id == 4 || id == 6)
    return obj.y;
  return texelFetch(palette_plane, ivec2(w & 255, line), 0).r;
}

void main() {
  ivec2 pix = ivec2(gl_FragCoord.xy);
  uint m = uint(sampling);
  uvec2 up = uvec2(pix);
  uvec2 p = ((up / m) * 2u + 1u) * (uvec2(requested) / m) / ((uvec2(output_size) / m) * 2u);
  p = p * m + up % m;
  ivec2 n = ivec2(p / uint(scale));
  ivec2 sub = ivec2(p % uint(scale));
  int line = n.y;

  ivec4 m0 = texelFetch(metadata, ivec2(0, line), 0);
  uvec4 obj = texelFetch(object_plane, n, 0);
  if (scale == 1 || m0.x == 1 || obj.w != 0u) {
    uint np = texelFetch(native_plane, n, 0).r;
    result = vec4(float(channel(np, 16)), float(channel(np, 8)), float(channel(np, 0)), 255.0) / 255.0;
    return;
  }
  ivec4 m1 = texelFetch(metadata, ivec2(1, line), 0);
  ivec4 m2 = texelFetch(metadata, ivec2(2, line), 0);
  ivec4 m3 = texelFetch(metadata, ivec2(3, line), 0);
  ivec4 m4 = texelFetch(metadata, ivec2(4, line), 0);
  ivec4 m5 = texelFetch(metadata, ivec2(5, line), 0);
  int x = m2.z + n.x;
  if (x < m2.w || x >= m3.x) {
    result = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  int vis = int(obj.z);
  ivec2 t = ivec2(0);
  if ((vis & 0x63) != 0)
    t = ivec2(coord(m1.x, m1.z, m2.x, x, sub.x, sub.y), coord(m1.y, m1.w, m2.y, x, sub.x, sub.y));
#ifdef HD_AFFINE
  if (m0.x == 3 || m0.x == 4) {
    bool ux = true, uy = true;
    if ((m4.w & 1) != 0) {
      ivec4 lo = texelFetch(coordinate_plane, ivec2(n.x, pix.y), 0);
      ivec4 hi = texelFetch(coordinate_plane, ivec2(n.x + 1, pix.y), 0);
      plane_axis(lo.x, lo.z, hi.x, hi.z, sub.x, t.x, ux);
      plane_axis(lo.y, lo.w, hi.y, hi.w, sub.x, t.y, uy);
    }
    if (ux || uy) {
      uvec4 a0 = texelFetch(affine_plane, ivec2(0, pix.y), 0);
      uvec4 a1 = texelFetch(affine_plane, ivec2(1, pix.y), 0);
      precise double px = double(x) + double(sub.x) / double(scale);
      if (ux) {
        precise double v = (unpack_double(a0.xy) + px * unpack_double(a1.xy)) / 256.0LF;
        t.x = int(floor(canonical(v)));
      }
      if (uy) {
        precise double v = (unpack_double(a0.zw) + px * unpack_double(a1.zw)) / 256.0LF;
        t.y = int(floor(canonical(v)));
      }
    }
  }
#endif
  int c = m0.z;
  int layer = m0.y;
  int index = 0;
  bool outside = t.x < 0 || t.x > 1023 || t.y < 0 || t.y > 1023;
  if (!(outside && (c & 0x80) != 0 && (c & 0x40) == 0)) {
    bool tile0 = outside && (c & 0x80) != 0;
    ivec2 w = t & 1023;
    int tile = 0;
    if (!tile0) {
      if (m4.x != 0) {
        ivec2 cell = ((t + m5.xy) >> 3) & (m4.yz - 1);
        tile = int(texelFetch(tilemaps, ivec3(cell, m4.x - 1), 0).r);
      } else {
        tile = int(vram((w.y >> 3) * 128 + (w.x >> 3), layer) & 255u);
      }
    }
    index = int(vram(tile * 64 + (w.y & 7) * 8 + (w.x & 7), layer) >> 8);
  }

  int modes = m5.z;
  int bg = index != 0 ? (0x5000 | index) : 0x500;
  int main_key = (vis & 1) != 0 ? bg : 0x500;
  int sub_key = (vis & 2) != 0 ? bg : 0x500;
  if ((modes & 2) != 0 && (index & 127) != 0) {
    int b2 = (index & 128) != 0 ? (0x9100 | (index & 127)) : (0x1100 | (index & 127));
    if ((vis & 0x20) != 0 && b2 > main_key)
      main_key = b2;
    if ((vis & 0x40) != 0 && b2 > sub_key)
      sub_key = b2;
  }
  // Only a sprite's key stands for the object layer; the captured key is
  // whatever won the native pixel.
  int object_key = int(obj.x);
  int object_id = (object_key >> 8) & 15;
  if (object_id == 4 || object_id == 6) {
    if ((vis & 4) != 0 && object_key > main_key)
      main_key = object_key;
    if ((vis & 8) != 0 && object_key > sub_key)
      sub_key = object_key;
  }

  bool inside = (vis & 16) != 0;
  int cgwsel = m3.z, cgadsub = m3.w;
  bool clip = cond((cgwsel >> 6) & 3, inside);
  int main_id = (main_key >> 8) & 15;
  bool math = main_id < 6 && !cond((cgwsel >> 4) & 3, inside) && ((cgadsub >> main_id) & 1) != 0;
  uint v = colour_of(main_key, obj, modes, line);
  uint other = uint(m3.y);
  bool halve = math && (cgadsub & 0x40) != 0 && !clip;
  if (math && (cgwsel & 2) != 0) {
    if ((sub_key & 255) != 0)
      other = colour_of(sub_key, obj, modes, line);
    else
      halve = false;
  }
  int brightness = m0.w;
  uint over = texelFetch(overlay_plane, n, 0).r;
  uint a = over >> 24;
  vec3 rgb;
  for (int ch = 0; ch < 3; ch++) {
    int q = clip ? 0 : int((v >> uint(5 * ch)) & 31u);
    if (math) {
      int k = int((other >> uint(5 * ch)) & 31u);
      q = (cgadsub & 0x80) != 0 ? max(0, q - k) : max(0, q + k);
      if (halve)
        q = q / 2;
      q = min(q, 31);
    }
    int level = (2 * q * brightness + 15) / 30;
    uint value = uint((level << 3) | (level >> 2));
    uint oc = channel(over, 16 - 8 * ch);
    rgb[ch] = float(min(255u, (value * (255u - a) + oc * 255u + 127u) / 255u));
  }
  result = vec4(rgb / 255.0, 1.0);
}
)";

// Writes the texture position at the left edge of each column, one row per output row: whole
// texels in x and y, 16-bit fractions in z and w. Position 12.75 becomes 12 and 49152. Bit 65536
// marks an axis whose step is zero, letting the composite take the whole part as it stands.
// canonical() snaps a value within a tiny tolerance of an integer onto it, so that rounding just
// below a boundary does not select the previous texel; the composite has the same function and the
// two must stay equal, as must the row formula.
const char kHdCoordinateSource[] = R"(
uniform usampler2D affine_plane;
uniform isampler2D metadata;
uniform int requested_height;
uniform int output_height;
uniform int scale;
uniform int sampling;
out ivec4 coordinates;

double canonical(double v) {
  double n = floor(v + 0.5LF);
  return abs(v - n) <= max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF ? n : v;
}

void main() {
  int x = int(gl_FragCoord.x);
  uint r = uint(gl_FragCoord.y);
  uint m = uint(sampling);
  uint py = ((r / m) * 2u + 1u) * (uint(requested_height) / m) / ((uint(output_height) / m) * 2u) * m + r % m;
  int line = int(py / uint(scale));
  int X = texelFetch(metadata, ivec2(2, line), 0).z + x;
  uvec4 a0 = texelFetch(affine_plane, ivec2(0, int(r)), 0);
  uvec4 a1 = texelFetch(affine_plane, ivec2(1, int(r)), 0);
  double ox = packDouble2x32(a0.xy), oy = packDouble2x32(a0.zw);
  double dx = packDouble2x32(a1.xy), dy = packDouble2x32(a1.zw);
  precise double vx = (ox + double(X) * dx) / 256.0LF;
  precise double vy = (oy + double(X) * dy) / 256.0LF;
  double tx = canonical(vx), ty = canonical(vy);
  double wx = floor(tx), wy = floor(ty);
  precise double gx = (tx - wx) * 65536.0LF;
  precise double gy = (ty - wy) * 65536.0LF;
  int fx = int(floor(gx)), fy = int(floor(gy));
  coordinates = ivec4(int(wx), int(wy), fx | (dx == 0.0LF ? 65536 : 0), fy | (dy == 0.0LF ? 65536 : 0));
}
)";

// Pixel (x, y) averages the block of samples x samples texels starting at (x, y) * samples, so the
// source has to be exactly that many times larger than the target. Each channel is first turned
// back into an integer from 0 to 255, which keeps the sum exact, and half the divisor is added so
// that the division rounds to nearest: 10, 10, 11 and 11 sum to 42, and (42 + 2) / 4 gives 11.
// Alpha is written as 1 whatever the source holds.
const char kHdBoxSource[] = R"(
uniform sampler2D plane;
uniform int samples;
out vec4 result;

void main() {
  ivec2 base = ivec2(gl_FragCoord.xy) * samples;
  uvec3 sum = uvec3(0u);
  for (int j = 0; j < samples; j++)
    for (int i = 0; i < samples; i++)
      sum += uvec3(round(clamp(texelFetch(plane, base + ivec2(i, j), 0).rgb, 0.0, 1.0) * 255.0));
  uint mm = uint(samples * samples);
  result = vec4(vec3((sum + mm / 2u) / mm) / 255.0, 1.0);
}
)";

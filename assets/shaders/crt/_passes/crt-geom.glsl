// A light CRT look: slightly curved picture, darker gaps between the
// console's lines and a soft mask. One pass.
#pragma parameter CURVATURE "Curvature" 0.04 0.0 0.2 0.01
#pragma parameter SCANLINE_DEPTH "Scanline depth" 0.35 0.0 1.0 0.05
#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
uniform mat4 MVPMatrix;
out vec2 uv;
void main()
{
    gl_Position = MVPMatrix * VertexCoord;
    uv = TexCoord.xy;
}
#elif defined(FRAGMENT)
uniform sampler2D Texture;
uniform vec2 InputSize;
uniform vec2 TextureSize;
uniform vec2 OutputSize;
#ifdef PARAMETER_UNIFORM
uniform float CURVATURE;
uniform float SCANLINE_DEPTH;
#else
#define CURVATURE 0.04
#define SCANLINE_DEPTH 0.35
#endif
in vec2 uv;
out vec4 color;
void main()
{
    vec2 frame = InputSize / TextureSize;
    vec2 p = uv / frame * 2.0 - 1.0;
    p *= 1.0 + CURVATURE * dot(p.yx, p.yx);
    vec2 q = (p * 0.5 + 0.5) * frame;
    if (any(lessThan(p, vec2(-1.0))) || any(greaterThan(p, vec2(1.0)))) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 c = texture(Texture, q).rgb;
    float line = fract(q.y * TextureSize.y);
    float shade = 1.0 - SCANLINE_DEPTH * (1.0 - sin(line * 3.14159265));
    float mask = 0.92 + 0.08 * step(0.5, fract(gl_FragCoord.x / 3.0));
    color = vec4(c * shade * mask, 1.0);
}
#endif

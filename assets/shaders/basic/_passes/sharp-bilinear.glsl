// Sharp bilinear: whole-pixel scaling with a one-pixel blend at the edges.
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
in vec2 uv;
out vec4 color;
void main()
{
    vec2 texel = uv * TextureSize;
    vec2 scale = max(floor(OutputSize / InputSize), vec2(1.0));
    vec2 base = floor(texel - 0.5) + 0.5;
    vec2 f = clamp((fract(texel - 0.5) - 0.5) * scale + 0.5, 0.0, 1.0);
    color = texture(Texture, (base + f) / TextureSize);
}
#endif

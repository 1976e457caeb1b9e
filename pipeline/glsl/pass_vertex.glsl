#version 410 core
// Vertex stage of every pass: the screen quad's position passes through and
// its texture coordinate runs 0..1 over the target.
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;

out vec2 uv;

void main()
{
    gl_Position = vPosition;
    uv = vUV;
}

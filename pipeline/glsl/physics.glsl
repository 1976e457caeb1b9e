#version 410 core
// Body physics: optical flow of the soft mask and luma, plus a damped spring
// that lags behind the body's accelerations, from the previous frame's
// entries. One draw writes both: the spring velocity with this frame's
// signal, and the body velocity with the displacement.
in vec2 uv;
layout(location = 0) out vec4 springOut;  // physVPair: rg spring velocity, b soft mask, a luma
layout(location = 1) out vec4 physOut;    // physPair: rg body velocity, ba displacement

uniform sampler2D gatherTex;  // rg body velocity (previous), b soft mask and a luma of this frame's field
uniform sampler2D physTex;    // rg body velocity, ba displacement (previous)
uniform sampler2D physVTex;   // rg spring velocity, b soft mask, a luma (previous)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform sampler2D signalTex;  // per texel: signal gradient (xy) and its change (z) since the previous frame

const float kSpring = 101.0;                  // about 1.6 Hz
const float kDampingRatio = 0.35;             // visible overshoot
const float kMaxDisplacement = 0.08;
const float kTwoPi = 6.28318530718;

// The window's rows and columns lie at -3, -1.5, 0, 1.5 and 3 texels from the
// texel. A point on a texel centre is that texel of signalTex; a point half
// way between two is their mean, which is what linear filtering gives there.
// signalTex has a margin as wide as the window's reach, so no read leaves it.
const int kSignalMargin = 3;

// The five window columns of texel row c.y + dy.
void windowColumns(ivec2 c, int dy, out vec3 columns[5])
{
    vec3 t[7];
    for (int i = 0; i < 7; ++i)
        t[i] = texelFetch(signalTex, c + ivec2(i - 3, dy), 0).xyz;
    columns[0] = t[0];
    columns[1] = 0.5 * (t[1] + t[2]);
    columns[2] = t[3];
    columns[3] = 0.5 * (t[4] + t[5]);
    columns[4] = t[6];
}

// Adds window row j (0..4) of gradients (xy) and changes (z) to the
// structure tensor sums (sxx, sxy, syy) and the flow sums (sxt, syt).
void addWindowRow(vec3 g[5], int j, inout vec3 tensor, inout vec2 flow)
{
    for (int i = 0; i < 5; ++i)
    {
        float w = exp(-float((i - 2) * (i - 2) + (j - 2) * (j - 2)) * 0.25);
        tensor += vec3(g[i].x * g[i].x, g[i].x * g[i].y, g[i].y * g[i].y) * w;
        flow += g[i].xy * g[i].z * w;
    }
}

// Lucas-Kanade over a 5x5 Gaussian-weighted window. Returns the flow in uv
// per second (xy) and the structure tensor's trace (z).
vec3 opticalFlow()
{
    ivec2 c = ivec2(gl_FragCoord.xy) + kSignalMargin;
    vec3 tensor = vec3(0.0);
    vec2 flowSums = vec2(0.0);
    vec3 a[5], b[5], row[5];
    windowColumns(c, -3, row);
    addWindowRow(row, 0, tensor, flowSums);
    windowColumns(c, -2, a);
    windowColumns(c, -1, b);
    for (int i = 0; i < 5; ++i)
        row[i] = 0.5 * (a[i] + b[i]);
    addWindowRow(row, 1, tensor, flowSums);
    windowColumns(c, 0, row);
    addWindowRow(row, 2, tensor, flowSums);
    windowColumns(c, 1, a);
    windowColumns(c, 2, b);
    for (int i = 0; i < 5; ++i)
        row[i] = 0.5 * (a[i] + b[i]);
    addWindowRow(row, 3, tensor, flowSums);
    windowColumns(c, 3, row);
    addWindowRow(row, 4, tensor, flowSums);
    float sxx = tensor.x, sxy = tensor.y, syy = tensor.z, sxt = flowSums.x, syt = flowSums.y;
    float tr = sxx + syy;
    // Tikhonov term keeps the solve stable along edges where the tensor is
    // close to singular.
    float lam = 0.02 * tr + 0.001;
    float det = (sxx + lam) * (syy + lam) - sxy * sxy;
    vec2 vn = -vec2((syy + lam) * sxt - sxy * syt, (sxx + lam) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, vec2(-4.0), vec2(4.0));
    // Keying and sensor noise is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    return vec3(vn, tr);
}

// Mean previous velocity around the texel; velocities from inside the body
// count more.
vec2 neighbourVelocity(vec2 e)
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        float a = kTwoPi * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        vec4 n = texture(gatherTex, q);
        float wm = 0.3 + n.b;
        sum += n.rg * wm;
        weights += wm;
    }
    return sum / weights;
}

void main()
{
    vec2 e = fieldTexel;
    // The pipeline clamps the step to 1/240..1/15 s; the floor only keeps a
    // misconfigured caller from dividing by zero.
    float step = max(dt, 1e-4);
    vec4 G = texture(gatherTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    vec3 flow = opticalFlow();
    float confidence = smoothstep(20.0, 200.0, flow.z) * warm;

    vec2 nbr = neighbourVelocity(e);
    float inside = smoothstep(0.3, 0.7, G.b);
    float keep = exp(-step * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, flow.xy, 0.6 * confidence) * warm;

    vec2 acc = clamp((vel - Pp.rg) / step, vec2(-6.0), vec2(6.0));
    float damping = 2.0 * kDampingRatio * sqrt(kSpring);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - damping * Vp.rg - 3.0 * acc * inertia) * step;
    vec2 D = clamp(Pp.ba + sv * step, vec2(-kMaxDisplacement), vec2(kMaxDisplacement));

    springOut = vec4(sv * warm, G.b, G.a);
    physOut = vec4(vel, D * warm);
}

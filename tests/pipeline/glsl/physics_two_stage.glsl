// Frozen reference, not product code: the two-stage physics the one-draw pass is compared with.
#version 410 core
// Body physics in two stages, every window point read from the fields
// themselves: the form the pipeline's one-draw physics must reproduce.
// Optical flow of the soft mask and luma, plus a damped spring
// that lags behind the body's accelerations. Both stages compute the same
// quantities from the previous frame's entries; stage 0 writes the spring
// velocity and this frame's signal, stage 1 the body velocity and the
// displacement.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;   // smoothed mask field of this frame
uniform sampler2D physTex;    // rg body velocity, ba displacement (previous)
uniform sampler2D physVTex;   // rg spring velocity, b soft mask, a luma (previous)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;

const float kSpring = 101.0;                  // about 1.6 Hz
const float kDampingRatio = 0.35;             // visible overshoot
const float kMaxDisplacement = 0.08;
const float kTwoPi = 6.28318530718;

// The tracked signal: mostly the soft mask, a little of the luma so that
// texture inside the body helps the flow.
float signalNow(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

float signalBefore(vec2 p)
{
    vec4 v = texture(physVTex, p);
    return 0.75 * v.b + 0.25 * v.a;
}

// Lucas-Kanade over a 5x5 Gaussian-weighted window. Returns the flow in uv
// per second (xy) and the structure tensor's trace (z).
vec3 opticalFlow(vec2 e, float step)
{
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j)
    {
        for (int i = -2; i <= 2; ++i)
        {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            float gx = (signalNow(q + vec2(e.x, 0.0)) - signalNow(q - vec2(e.x, 0.0))) / (2.0 * e.x);
            float gy = (signalNow(q + vec2(0.0, e.y)) - signalNow(q - vec2(0.0, e.y))) / (2.0 * e.y);
            float t = (signalNow(q) - signalBefore(q)) / step;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += gx * gx * w;
            sxy += gx * gy * w;
            syy += gy * gy * w;
            sxt += gx * t * w;
            syt += gy * t * w;
        }
    }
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
        float wm = 0.3 + texture(fieldTex, q).g;
        sum += texture(physTex, q).rg * wm;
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
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    vec3 flow = opticalFlow(e, step);
    float confidence = smoothstep(20.0, 200.0, flow.z) * warm;

    vec2 nbr = neighbourVelocity(e);
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-step * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, flow.xy, 0.6 * confidence) * warm;

    vec2 acc = clamp((vel - Pp.rg) / step, vec2(-6.0), vec2(6.0));
    float damping = 2.0 * kDampingRatio * sqrt(kSpring);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - damping * Vp.rg - 3.0 * acc * inertia) * step;
    vec2 D = clamp(Pp.ba + sv * step, vec2(-kMaxDisplacement), vec2(kMaxDisplacement));

    if (stage < 0.5)
        fragColor = vec4(sv * warm, F.g, F.a);
    else
        fragColor = vec4(vel, D * warm);
}

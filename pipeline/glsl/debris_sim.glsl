#version 410 core
// Debris simulation: one texel per piece, DEBRIS_PIECES pieces in a row.
// The four stage draws all read the current state of every stage and
// compute the same new state (the hash makes every decision deterministic);
// each writes only its own stage:
//   0: position (uv), velocity (uv/s)
//   1: life (1 at birth, 0 dead), gravity, angle, spin
//   2: size (frame heights), phase, spawned this frame, life scale
//   3: depth z, depth velocity, tilt, tilt speed
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect image
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;    // rg body velocity
uniform sampler2D fieldTex;   // mask field: r mask, g small blur, b large blur
uniform sampler2D motionTex;  // r motion (or the mask field without motion)
uniform sampler2D s3Tex;

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;

uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

const float kPi = 3.14159;
const float kGradStep = 0.004;

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// Gradient of the large mask blur; it points into the body.
vec2 fieldGradient(vec2 p)
{
    return vec2(texture(fieldTex, p + vec2(kGradStep, 0.0)).b - texture(fieldTex, p - vec2(kGradStep, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, kGradStep)).b - texture(fieldTex, p - vec2(0.0, kGradStep)).b);
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = s0.xy;
    vec2 vel = s0.zw;
    float life = s1.r;
    float grav = s1.g;
    float angle = s1.b;
    float spin = s1.a;
    float size = s2.r;
    float phase = s2.g;
    float spawned = 0.0;
    float lifeS = s2.a > 0.1 ? s2.a : 1.0;
    float z = s3.r;
    float vz = s3.g;
    float tilt = s3.b;
    float tiltSpeed = s3.a;

    if (life > 0.0)
    {
        // Exact relaxation towards the terminal velocity: the same path
        // whatever the frame rate. Bigger pieces are heavier for their area.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav) * tau;
        vec2 vel0 = vel;
        vel = gv + (vel0 - gv) * k;
        vel += (vec2(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0))) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        pos += gv * dt + (vel0 - gv) * tau * (1.0 - k);

        // Body collision: bounce off the body relative to its own motion, and
        // push the piece back out.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28)
        {
            vec4 field = texture(fieldTex, pos);
            if (field.r > 0.5)
            {
                vec2 gn = fieldGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gLen = length(gP);
                if (gLen > 1e-6)
                {
                    vec2 n = -gP / gLen;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0)
                    {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tiltSpeed += abs(vn) * 6.0 * fr;
                        vel = vec2((bP + vr).x / aspect, (bP + vr).y);
                    }
                    pos += vec2(n.x / aspect, n.y) * (max((field.g - 0.5) * 0.03, 0.0) + 0.004) * mCollide;
                }
            }
        }

        // Floor: bounce, settle, slide to a stop and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05)
        {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy)
            {
                pos.y = fy;
                if (vel.y < 0.0)
                {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06)
                        vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / kPi + 0.5) * kPi, 0.25);
            }
        }

        // Side walls.
        if (mCollide > 0.0)
        {
            if (pos.x < 0.0 && vel.x < 0.0)
            {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0)
            {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        angle += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    }
    else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95))
    {
        for (int k = 0; k < 24; ++k)
        {
            float fk = float(k);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)), h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = texture(physTex, c).rg * 1.6;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6)
                continue;

            vec2 gn = fieldGradient(c);
            float gLen = length(gn);
            vec2 nout = gLen > 1e-5 ? -gn / gLen : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip)
                continue;
            if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25)
                continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, fi * 3.0)),
                           h21(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);
            vec2 carried = bv * mInherit * inertia;

            pos = c;
            if (drip)
                vel = vec2(0.0, -0.05);
            else
                vel = carried + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * vec2(1.0 / aspect, 1.0) * inertia
                    + (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);

            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;

            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            angle = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z) * exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);

            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip)
                vel = (vel - carried) / sqrt(massK) + carried * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            phase = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, angle, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, phase, spawned, lifeS);
    else
        fragColor = vec4(z, vz, tilt, tiltSpeed);
}

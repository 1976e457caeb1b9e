// Debris composite: the effect image and every living piece that may show,
// drawn over the blocks of tiles that list a piece (debris_blocks.glsl).
// Each output pixel visits, in order, the pieces its tile lists (or all of
// them, given a list with every bit set), projects each with a simple
// camera, cuts its material's shape, lights it like a flat object in the
// room (or lets it glow) and layers it behind the effect image (pieces at or
// behind the body) or over it (pieces flying at the camera), with a soft
// floor shadow, one frame of motion blur, depth haze and an end-of-life melt.
// Follows the reach definitions (debris_reach.glsl).
in vec2 uvBlock;
out vec4 fragColor;

uniform sampler2D fxTex;     // this frame's effect image
uniform sampler2D atlasTex;  // sprites captured at birth
uniform sampler2D s0Tex;     // position, velocity
uniform sampler2D s1Tex;     // life, gravity, angle, spin
uniform sampler2D s2Tex;     // size, phase, spawned, life scale
uniform sampler2D s3Tex;     // depth, depth velocity, tilt, tilt speed
uniform usampler2D tileTex;  // per tile, bit i of word i / 32: piece i may show there
uniform vec2 outputSize;     // pixels of this composite
uniform int tileSize;        // pixels per tile side

uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;

const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);
const float kPi = 3.14159;
const float kTwoPi = 6.28318;
const vec2 kTiles = vec2(12.0, 8.0);

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

vec3 unpm(vec4 c, vec3 d)
{
    return c.a > 1e-3 ? c.rgb / c.a : d;
}

float satan(float y, float x)
{
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

vec4 atlasAt(vec2 tile, vec2 t)
{
    return texture(atlasTex, (tile + t) / kTiles);
}

float specular(vec3 n, float power)
{
    return pow(max(dot(reflect(-kKeyLight, n), vec3(0.0, 0.0, 1.0)), 0.0), power);
}

void main()
{
    // The pixel and its centre, the same whichever quad covers it.
    vec2 pixel = floor(uvBlock * outputSize);
    vec2 uv = (pixel + 0.5) / outputSize;
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    float floorShadow = 0.0;

    // The room around this pixel: the effect's colours nearby, and the
    // colour of the floor below it.
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
              + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    vec3 env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    vec3 floorColour = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);

    // The listed pieces in ascending order, so that later pieces lie over
    // earlier ones whichever tile lists them. One loop over all three words:
    // a rasteriser running pixels in lock-step may run a loop's body once
    // even when it has nothing to do.
    uvec3 left = texelFetch(tileTex, min(ivec2(pixel) / tileSize, textureSize(tileTex, 0) - 1), 0).xyz;
    while (any(notEqual(left, uvec3(0u))))
    {
        int word = left.x != 0u ? 0 : (left.y != 0u ? 1 : 2);
        uint bits = left[word];
        int i = 32 * word + findLSB(bits);
        left[word] = bits & (bits - 1u);

        // A dead piece neither shows nor casts a shadow.
        vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        float life = s1.r;
        if (life <= 0.0)
            continue;
        vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec2 pos = s0.xy;
        float size = s2.r;
        float ph = s2.g;
        float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;

        // 1.-2. Projection (nearer is bigger) and reach.
        PieceView view = ViewPiece(s0, life, size, z);
        float persp = view.persp;
        vec2 cp = view.centre;
        vec2 vP = view.velocity;
        float spd = view.speed;
        float sz0 = view.size0;
        vec2 dp0 = P - cp;

        // 3. Soft shadow on the floor under pieces close to it.
        float hgt = pos.y - 0.03;
        if (ShadowsFloor(pos.y) && uv.y < 0.08 && abs(dp0.x) < kShadowReach * sz0)
        {
            vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0)
                                               * step(0.001, life) * 0.5);
        }

        // 4. Out of reach.
        if (dot(dp0, dp0) > view.reach * view.reach)
            continue;

        vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        float angle = s1.b;
        float tilt = s3.b;

        // 5. Age, and the last half of life melting into a blur.
        float age = (1.0 - life) * mLife;
        float endB = view.endBlur;
        float sz = view.size;

        // 6. Flutter.
        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;

        // 7. One frame of shutter along the motion.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && mShape != 3 && mShape != 6)
        {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }

        // 8. Pixel snap.
        if (mQuant > 0.5)
        {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        // 9. Orientation; edge-on pieces are foreshortened, leaves glide
        // mostly face-on.
        float ang = angle;
        float tiltP = tilt;
        if (mFlutW > 0.0)
        {
            ang = angle + 0.7 * sin(mFlutW * age + 1.3 * ph);
            tiltP = tilt + 0.9 * sin(0.7 * mFlutW * age + ph);
        }
        float ct = cos(tiltP);
        float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
        float ca = cos(ang);
        float sa = sin(ang);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        // 10. Normal and light.
        vec3 n = normalize(vec3(ca * sin(tiltP), sa * sin(tiltP), ct));
        float dif = abs(dot(n, kKeyLight));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        // 11. Shape: coverage m, colour c.
        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        float r = length(lf);
        float m = 0.0;
        vec4 c = vec4(0.0);
        float emissive = 0.0;
        float thick = 0.0;
        if (mShape == 0)
        {
            // Irregular chunk.
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            c = atlasAt(tile, tuv);
        }
        else if (mShape == 1)
        {
            // Cut polygon of 3 to 5 sides; the cut edge catches light.
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(kPi / nn) / cos(mod(th, kTwoPi / nn) - kPi / nn);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            c = atlasAt(tile, tuv);
            c.rgb += 0.3 * thick * c.a;
        }
        else if (mShape == 2)
        {
            // Leaf with a midrib.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            c = atlasAt(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
        }
        else if (mShape == 3)
        {
            // Liquid drop: a small shiny sphere stretched along its motion.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            m = 1.0 - smoothstep(0.85, 1.0, length(q));
            vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) + vec3(1.0) * specular(nd, 50.0) * 1.6;
            c = vec4(col, 0.85 + 0.15 * fr);
            n = nd;
            dif = 1.0;
            backside = 1.0;
        }
        else if (mShape == 4)
        {
            // Soft three-lobed cloud.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
            float rl = length(l);
            vec2 d1 = l - o1;
            vec2 d2 = l - o2;
            m = (exp(-2.2 * rl * rl) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2))) * 0.32;
            c = vec4(unpm(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        }
        else if (mShape == 5)
        {
            // Twinkling star of light.
            float rl = length(l);
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * rl * rl)
                 + (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) * 0.5)
              * mix(1.0, tw, mTwinkle);
            c = vec4(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        }
        else if (mShape == 6)
        {
            // Spark streak, cooling from white to orange to red.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
              * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            vec3 hot = mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        }
        else if (mShape == 7)
        {
            // Round grain.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
        }
        else
        {
            // Square pixel that flickers 15 times a second.
            if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18)
                continue;
            vec2 lq = dp / sz;
            float box = max(abs(lq.x), abs(lq.y));
            m = step(box, 0.7);
            thick = step(0.55, box) * 0.4;
            c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        // 12. Room lighting of flat, non-glowing pieces.
        if (emissive < 0.5 && mShape != 3)
        {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);
            vec3 floorBounce = floorColour * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
            col = mix(col, 0.55 * col, thick);
            if (mShape == 1 || mShape == 8)
                col += vec3(1.0) * specular(n, 40.0) * 0.8;
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        // 13. Variety between pieces; gas keeps its mass over a growing area;
        // stars get a halo.
        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);
        if (mShape == 4)
        {
            float grow = 1.0 + mExpand * (1.0 - life);
            m /= grow * grow;
        }
        if (mShape == 5)
            m += 0.18 / (1.0 + 10.0 * dot(l, l));

        // 14. End of life.
        float blob = exp(-1.6 * dot(lf, lf)) * 0.85;
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        // 15. Depth: out-of-focus pieces are thinner, far ones dimmer.
        float dof = clamp(0.35 * abs(z), 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (z > 0.0)
            c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);
        m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        if (m <= 0.001)
            continue;

        // 16. Layers: in front when flying at the camera, else behind the
        // effect image. Later pieces lie over earlier ones.
        bool inFront = z < -0.05;
        if (emissive > 0.0)
        {
            vec3 glow = c.rgb * m * emissive;
            if (inFront)
                glowF += glow;
            else
                glowB += glow;
            c *= 1.0 - emissive;
        }
        c *= m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);
    vec4 inFrontLayer = front + gF * (1.0 - front.a);
    vec4 o = inFrontLayer + res * (1.0 - inFrontLayer.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

// Debris composite: the effect image and every living piece that may show,
// drawn over the blocks of tiles that list a piece (debris_blocks.glsl).
// Each output pixel visits, in order, the pieces its tile lists (or all of
// them, given a list with every bit set), projects each with a simple
// camera, cuts its material's shape, lights it like a flat object in the
// room (or lets it glow) and layers it behind the effect image (pieces at or
// behind the body) or over it (pieces flying at the camera), with a soft
// floor shadow, one frame of motion blur, depth haze and an end-of-life melt.
// Follows the reach definitions (debris_reach.glsl) and the picture put back
// over a reduced effect image (picture_back.glsl).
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
const vec2 kTiles = vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS));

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


// A piece seen from one pixel: where the pixel lies from the piece's centre,
// on screen and in the piece's own turned frame, with what the shapes read.
struct PieceLocal
{
    int index;
    vec2 tile;      // the piece's sprite in the atlas
    float phase;    // 0..97, its own variation
    float age;      // seconds since birth
    float size;     // drawn size
    vec2 dp;        // the pixel from the centre, on screen
    vec2 l;         // the same turned with the piece, in sizes
    vec2 lf;        // the same foreshortened by the tilt
    float fore;     // foreshortening, 1 face-on
    vec2 velocity;  // on screen
    float speed;
    float blurLen;  // one frame of motion, in sizes
};

// What a shape makes of the pixel: coverage m over a colour c, the share of c
// that glows, and how much of the pixel is the piece's side face.
struct Surface
{
    bool shows;  // false: the piece is left out at this pixel
    float m;
    vec4 c;
    float emissive;
    float thick;
};

Surface MakeSurface(float m, vec4 c, float emissive, float thick)
{
    return Surface(true, m, c, emissive, thick);
}

// Irregular chunk.
Surface Chunk(PieceLocal p)
{
    float r = length(p.lf);
    float th = satan(p.lf.y, p.lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + p.phase) + 0.08 * sin(5.0 * th + 1.7 * p.phase);
    float m = 1.0 - smoothstep(rr - 0.06, rr, r);
    float thick = smoothstep(rr - 0.12 - (1.0 - p.fore) * 0.25, rr - 0.04, r) * 0.35;
    return MakeSurface(m, atlasAt(p.tile, clamp(p.lf * 0.5 + 0.5, 0.02, 0.98)), 0.0, thick);
}

// Cut polygon of 3 to 5 sides, opaque: the sprite's colour where it has
// one, stone grey where the sprite is see-through; the cut edge catches
// light.
Surface Polygon(PieceLocal p)
{
    float r = length(p.lf);
    float nn = 3.0 + floor(fract(p.phase * 0.37) * 3.0);
    float th = satan(p.lf.y, p.lf.x) + p.phase;
    float rp = cos(kPi / nn) / cos(mod(th, kTwoPi / nn) - kPi / nn);
    float m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    float thick = smoothstep(0.82 * rp - 0.1 - (1.0 - p.fore) * 0.35, 0.82 * rp - 0.02, r);
    vec4 sprite = atlasAt(p.tile, clamp(p.lf * 0.5 + 0.5, 0.02, 0.98));
    vec3 stone = vec3(0.45);
    vec4 c = vec4(mix(stone, unpm(sprite, stone), smoothstep(0.05, 0.6, sprite.a)), 1.0);
    c.rgb += 0.3 * thick;
    return MakeSurface(m, c, 0.0, thick);
}

// Leaf with a midrib.
Surface Leaf(PieceLocal p)
{
    vec2 lf = p.lf;
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    float m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
    float thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    vec4 c = atlasAt(p.tile, clamp(lf * 0.5 + 0.5, 0.02, 0.98));
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
    return MakeSurface(m, c, 0.0, thick);
}

// Liquid drop: a small shiny sphere stretched along its motion, lit by the
// room it reflects (env) rather than by the flat pieces' lighting.
Surface Drop(PieceLocal p, vec3 env)
{
    vec2 e = p.speed > 1e-4 ? p.velocity / p.speed : vec2(0.0, -1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.size;
    q.x /= 1.0 + mStretch * p.speed * 8.0 + p.blurLen;
    float m = 1.0 - smoothstep(0.85, 1.0, length(q));
    vec3 body = unpm(atlasAt(p.tile, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) + vec3(1.0) * specular(nd, 50.0) * 1.6;
    return MakeSurface(m, vec4(col, 0.85 + 0.15 * fr), 0.0, 0.0);
}

// The colour of a flame at a heat of 0 (dull red) to 1 (yellow-white).
vec3 FlameColour(float heat)
{
    vec3 c = mix(vec3(0.55, 0.06, 0.02), vec3(1.0, 0.4, 0.05), smoothstep(0.0, 0.45, heat));
    c = mix(c, vec3(1.0, 0.8, 0.28), smoothstep(0.4, 0.8, heat));
    return mix(c, vec3(1.0, 0.96, 0.82), smoothstep(0.8, 1.0, heat));
}

// Soft three-lobed flame, hot where its lobes meet and cooling towards its
// edge and as it ages.
Surface Cloud(PieceLocal p)
{
    vec2 l = p.l;
    float ph = p.phase;
    float rot = p.age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
    float rl = length(l);
    vec2 d1 = l - o1;
    vec2 d2 = l - o2;
    float lobes = exp(-2.2 * rl * rl) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2));
    float heat = clamp(lobes * 0.7, 0.0, 1.0) * (1.0 - 0.6 * clamp(p.age / max(mLife, 1e-3), 0.0, 1.0));
    return MakeSurface(lobes * 0.45, vec4(FlameColour(heat), 1.0), mAdditive, 0.0);
}

// Twinkling star of light.
Surface Star(PieceLocal p)
{
    vec2 l = p.l;
    float rl = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(p.phase)) + 5.0 * p.phase);
    float m = (exp(-14.0 * rl * rl)
               + (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) * 0.5)
            * mix(1.0, tw, mTwinkle);
    vec4 c = vec4(mix(unpm(atlasAt(p.tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    return MakeSurface(m, c, 1.0, 0.0);
}

// Spark streak, cooling from white to orange to red.
Surface Spark(PieceLocal p)
{
    vec2 e = p.speed > 1e-4 ? p.velocity / p.speed : vec2(0.0, 1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.size;
    float len = 1.0 + mStretch * p.speed * 14.0 + p.blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    float m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
            * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * p.phase), mTwinkle);
    float cool = smoothstep(0.0, 1.0, p.age / max(mLife, 1e-3));
    vec3 hot = mix(unpm(atlasAt(p.tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
    return MakeSurface(m, vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0), 1.0, 0.0);
}

// Round grain.
Surface Grain(PieceLocal p)
{
    float m = 1.0 - smoothstep(0.7, 1.0, length(p.l));
    vec4 c = vec4(unpm(atlasAt(p.tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(p.index), 3.0))), 1.0);
    return MakeSurface(m, c, 0.0, 0.0);
}

// Square pixel that flickers 15 times a second.
Surface Pixel(PieceLocal p)
{
    if (h21(vec2(float(p.index), floor(ptime * 15.0))) < 0.18)
        return Surface(false, 0.0, vec4(0.0), 0.0, 0.0);
    vec2 lq = p.dp / p.size;
    float box = max(abs(lq.x), abs(lq.y));
    return MakeSurface(step(box, 0.7), atlasAt(p.tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98)), 0.0, step(0.55, box) * 0.4);
}

Surface ShapeAt(PieceLocal p, vec3 env)
{
    if (mShape == SHAPE_CHUNK)
        return Chunk(p);
    if (mShape == SHAPE_POLYGON)
        return Polygon(p);
    if (mShape == SHAPE_LEAF)
        return Leaf(p);
    if (mShape == SHAPE_DROP)
        return Drop(p, env);
    if (mShape == SHAPE_CLOUD)
        return Cloud(p);
    if (mShape == SHAPE_STAR)
        return Star(p);
    if (mShape == SHAPE_SPARK)
        return Spark(p);
    if (mShape == SHAPE_GRAIN)
        return Grain(p);
    return Pixel(p);
}

// A flat piece lit like an object in the room: the key light on its face
// (dimmer on its back), the colours around it, the floor's colour bounced up
// near the floor; the side face in shade, and a highlight on shiny shapes.
vec4 LitInRoom(vec4 c, float thick, vec3 n, float dif, float backside, float y, vec3 env, vec3 floorColour)
{
    vec3 alb = unpm(c, vec3(0.5));
    float nearFloor = exp(-max(y - 0.03, 0.0) * 10.0);
    vec3 floorBounce = floorColour * 0.25 * nearFloor;
    vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
    col = mix(col, 0.55 * col, thick);
    if (mShape == SHAPE_POLYGON || mShape == SHAPE_PIXEL)
        col += vec3(1.0) * specular(n, 40.0) * 0.8;
    return vec4(min(col, vec3(1.0)) * c.a, c.a);
}

void main()
{
    // The pixel and its centre, the same whichever quad covers it.
    vec2 pixel = floor(uvBlock * outputSize);
    vec2 uv = (pixel + 0.5) / outputSize;
#ifdef DEBRIS_IMAGE_AS_IT_IS
    // The variant for frames without the picture put back: a software
    // rasteriser would run the put-back's reads even where pictureOnTop
    // leaves them unused.
    vec4 f = texture(fxTex, uv);
#else
    vec4 f = withPictureBack(fxTex, uv);
#endif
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

        // 5. Age; the end of life melts into a blur.
        PieceLocal p;
        p.index = i;
        p.tile = vec2(float(i % DEBRIS_ATLAS_COLUMNS), float(i / DEBRIS_ATLAS_COLUMNS));
        p.phase = ph;
        p.age = (1.0 - life) * mLife;
        p.size = view.size;
        p.velocity = view.velocity;
        p.speed = view.speed;
        float endB = view.endBlur;

        // 6. Flutter.
        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * p.age + ph), 0.0) * persp;

        // 7. One frame of shutter along the motion.
        p.blurLen = p.speed * lastDt * 0.5 / max(p.size, 1e-4);
        if (p.speed > 1e-4 && mShape != SHAPE_DROP && mShape != SHAPE_SPARK)
        {
            vec2 e = p.velocity / p.speed;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + p.blurLen));
        }

        // 8. Pixel snap.
        if (mQuant > 0.5)
        {
            float q = max(p.size, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }
        p.dp = dp;

        // 9. Orientation; edge-on pieces are foreshortened, leaves glide
        // mostly face-on.
        float ang = angle;
        float tiltP = tilt;
        if (mFlutW > 0.0)
        {
            ang = angle + 0.7 * sin(mFlutW * p.age + 1.3 * ph);
            tiltP = tilt + 0.9 * sin(0.7 * mFlutW * p.age + ph);
        }
        float ct = cos(tiltP);
        p.fore = max(abs(ct), mShape == SHAPE_LEAF ? 0.38 : 0.2);
        float ca = cos(ang);
        float sa = sin(ang);
        p.l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / p.size;
        p.lf = vec2(p.l.x / p.fore, p.l.y);

        // 10.-11. The shape: coverage and colour.
        Surface s = ShapeAt(p, env);
        if (!s.shows)
            continue;
        float m = s.m;
        vec4 c = s.c;

        // 12. Flat, non-glowing pieces are lit by the room (the drop lights
        // itself).
        if (s.emissive < 0.5 && mShape != SHAPE_DROP)
        {
            vec3 n = normalize(vec3(ca * sin(tiltP), sa * sin(tiltP), ct));
            float dif = abs(dot(n, kKeyLight));
            float backside = ct < 0.0 ? 0.62 : 1.0;
            c = LitInRoom(c, s.thick, n, dif, backside, pos.y, env, floorColour);
        }

        // 13. Variety between pieces; a flame thins as it spreads (more
        // slowly than its area grows, so it stays in sight); stars get a
        // halo.
        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);
        if (mShape == SHAPE_CLOUD)
            m /= 1.0 + mExpand * (1.0 - life);
        if (mShape == SHAPE_STAR)
            m += 0.18 / (1.0 + 10.0 * dot(p.l, p.l));

        // 14. End of life.
        float blob = exp(-1.6 * dot(p.lf, p.lf)) * 0.85;
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        // 15. Depth: out-of-focus pieces are thinner (solid ones stay
        // opaque), far ones dimmer; the piece fades out over the end of its
        // melt.
        float dof = clamp(0.35 * abs(z), 0.0, 0.6);
        if (mShape != SHAPE_POLYGON)
            m *= 1.0 - 0.35 * dof;
        if (z > 0.0)
            c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);
        m *= smoothstep(0.0, 0.6 * kShapeMelt[clamp(mShape, 0, DEBRIS_SHAPES - 1)], life) / (1.0 + 0.3 * p.blurLen);
        if (m <= 0.001)
            continue;

        // 16. Layers: in front when flying at the camera, else behind the
        // effect image. Later pieces lie over earlier ones.
        bool inFront = z < -0.05;
        if (s.emissive > 0.0)
        {
            vec3 glow = c.rgb * m * s.emissive;
            if (inFront)
                glowF += glow;
            else
                glowB += glow;
            c *= 1.0 - s.emissive;
        }
        c *= m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - back.a);
    vec4 res = f + behind * (1.0 - f.a);
    // The glow of pieces behind the figure's plane is light: it shines
    // through the smoke and is held out only by the picture laid over it (by
    // the whole effect image where the picture is not known). It adds its
    // colour and covers what nothing covers yet.
    if (gB.a > 0.0)
    {
        res.rgb += gB.rgb * (1.0 - pictureCover(uv, f.a));
        res.a += gB.a * (1.0 - res.a);
    }
    vec4 inFrontLayer = front + gF * (1.0 - front.a);
    vec4 o = inFrontLayer + res * (1.0 - inFrontLayer.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

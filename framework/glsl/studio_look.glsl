
// ---- studio 3D look ----
// The wide-blurred mask reads as an inflated, body-like height field; the
// picture's luma adds fine relief inside the mask.

struct FxRelief
{
    vec4 F;   // the field at the pixel
    vec2 gB;  // body gradient: wide blur 0.65, soft blur 0.35
    vec2 gL;  // luma relief, inside the mask only
    vec2 gM;  // silhouette edge
};

FxRelief fxReliefAt( vec2 uv )
{
    vec2 e   = fieldTexel * 2.0;
    vec4 Fx1 = field( uv + vec2( e.x, 0.0 ) );
    vec4 Fx0 = field( uv - vec2( e.x, 0.0 ) );
    vec4 Fy1 = field( uv + vec2( 0.0, e.y ) );
    vec4 Fy0 = field( uv - vec2( 0.0, e.y ) );

    FxRelief r;
    r.F  = field( uv );
    r.gB = vec2( Fx1.b * 0.65 + Fx1.g * 0.35 - Fx0.b * 0.65 - Fx0.g * 0.35,
                 Fy1.b * 0.65 + Fy1.g * 0.35 - Fy0.b * 0.65 - Fy0.g * 0.35 );
    // Faded in over the soft blur, not cut at a mask level: a cut follows the
    // field's texels and draws a stair-step across the figure.
    r.gL = vec2( Fx1.a - Fx0.a, Fy1.a - Fy0.a ) * smoothstep( 0.35, 0.75, r.F.g );
    r.gM = vec2( Fx1.r - Fx0.r, Fy1.r - Fy0.r );
    return r;
}

// The same gradients read from the framework's relief pass (reliefField):
// the field's size with a border of three texels, the body gradient in rg
// and the luma's difference in ba. One read between its texels is the four
// reads above, also where uv has moved past the picture's edge, which only
// the field reads clamp. The silhouette edge is not there (vol3D reads it).
FxRelief fxReliefFromPass( vec2 uv )
{
    vec2 n = vec2( textureSize( maskField, 0 ) );
    vec4 d = texture( reliefField, ( uv * n + 3.0 ) / ( n + 6.0 ) );

    FxRelief r;
    r.F  = field( uv );
    r.gB = d.xy;
    r.gL = d.zw * smoothstep( 0.35, 0.75, r.F.g );
    r.gM = vec2( 0.0 );
    return r;
}

// Volume look inside the silhouette; straight colour in and out. A flat
// area keeps its colour: diffuse is normalised to 1 and the highlight is
// measured against the flat surface's own.
vec3 vol3D( vec3 col, vec2 uv, float amt )
{
#ifdef FX_NO_VOLUME
    // The variant for frames whose volume look is off: a software rasteriser
    // would run the look below even where amt keeps it from showing.
    return col;
#else
    if( amt <= 0.001 )
        return col;

    FxRelief r = fxReliefAt( uv );
    vec3 N     = normalize( vec3( -( r.gB * 7.0 + r.gM * 1.2 + r.gL * 1.8 ), 1.0 ) );

    vec3 Ld     = normalize( vec3( -0.45, 0.55, 0.7 ) );
    vec3 H      = normalize( Ld + vec3( 0.0, 0.0, 1.0 ) );
    float flatD = 0.3 + Ld.z;
    float flatS = pow( H.z, 40.0 );

    float dif = ( 0.3 + clamp( dot( N, Ld ), 0.0, 1.0 ) ) / flatD;
    float rim = pow( 1.0 - clamp( N.z, 0.0, 1.0 ), 1.6 );
    float spc = max( pow( clamp( dot( N, H ), 0.0, 1.0 ), 40.0 ) - flatS, 0.0 );
    float ao  = mix( 1.0, smoothstep( 0.0, 0.6, r.F.b ) * 0.45 + 0.55, step( 0.02, 1.0 - r.F.b ) );

    vec3 lit = col * dif * ao + ( col * 0.6 + 0.4 ) * rim * 0.7 + spc * 0.55;
    return mix( col, lit, amt * smoothstep( 0.02, 0.25, r.F.r + r.F.g * 0.5 ) );
#endif
}

vec4 vol3DPM( vec4 pm, vec2 uv, float amt )
{
    return vec4( vol3D( fxStraight( pm ), uv, amt ) * pm.a, pm.a );
}

// A glossy tube lying along the outline, premultiplied: it runs along a level
// of the soft blur, which follows the real outline, slightly inside it
// (inset), and fades out where the figure is too thin to carry it (a low
// wide blur: arms, legs). c0 and c1 are its shadow and lit tints.
vec4 rimTube3( vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy )
{
    if( width <= 0.001 )
        return vec4( 0.0 );

    float hw = 0.1 + 0.2 * width;    // half width in soft-blur levels
    float cg = 0.5 + inset * 0.2;    // soft-blur level the tube runs along

    vec2 pp  = uv * vec2( resolution.x / resolution.y, 1.0 );
    float nz = ( fbm2( pp * 7.0 + vec2( 0.0, time * 0.1 ) ) - 0.5 ) * lumpy * 0.6;

    vec4 F  = field( uv );
    float w = ( 1.0 - abs( F.g - cg ) / hw + nz ) * smoothstep( 0.12, 0.3, F.b );
    if( w <= 0.0 )
        return vec4( 0.0 );

    vec2 e     = fieldTexel * 1.5;
    float wx   = abs( field( uv + vec2( e.x, 0.0 ) ).g - cg ) - abs( field( uv - vec2( e.x, 0.0 ) ).g - cg );
    float wy   = abs( field( uv + vec2( 0.0, e.y ) ).g - cg ) - abs( field( uv - vec2( 0.0, e.y ) ).g - cg );
    float prof = sqrt( clamp( w, 0.0, 1.0 ) );
    vec3 N     = normalize( vec3( vec2( wx, wy ) / hw * 1.5 / max( prof, 0.2 ) + nz * 0.6, 1.0 ) );

    vec3 Ld  = normalize( vec3( -0.4, 0.6, 0.7 ) );
    float df = max( dot( N, Ld ), 0.0 );
    float sp = pow( max( dot( reflect( -Ld, N ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 20.0 + 60.0 * gloss );
    float fr = pow( 1.0 - N.z, 2.0 );

    // Bright tints and the highlight add up past 1; the colour is clamped
    // before it is premultiplied, so the tube never outshines its coverage.
    vec3 col = mix( c0, c1, df ) * ( 0.45 + 0.7 * df ) + hi * sp * ( 0.4 + gloss ) + c1 * fr * 0.35;
    float al = smoothstep( 0.0, 0.15, w );
    return vec4( clamp( col, 0.0, 1.0 ) * al, al );
}

// The studio look over a finished, premultiplied effect: lit relief, a
// glossy outline tube of the effect's own colours and a drop shadow. The key
// light swings with the body's motion.
vec4 make3DPM( vec4 fx, vec2 uv, float relief, float edge, float shadow )
{
    FxRelief r = fxReliefFromPass( uv );
    vec3 N     = normalize( vec3( -( r.gB * 7.5 + r.gL * 2.2 ) * relief, 1.0 ) );

    vec3 c    = fxStraight( fx );
    float cm  = max( c.r, max( c.g, c.b ) );
    vec3 hueC = cm > 1e-3 ? c / cm : vec3( 1.0 );

    vec3 V  = vec3( 0.0, 0.0, 1.0 );
    vec2 bv = bodyVel( uv ) * 1.6;
    vec3 Lk = normalize( vec3( -0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62 ) );
    vec3 Lr = normalize( vec3( 0.75, 0.25, -0.35 ) );
    vec3 Lf = normalize( vec3( 0.5, -0.3, 0.8 ) );

    float dk    = max( dot( N, Lk ), 0.0 );
    float df    = max( dot( N, Lf ), 0.0 );
    float wrapR = clamp( ( dot( N, Lr ) + 0.55 ) / 1.55, 0.0, 1.0 );
    float fres  = pow( 1.0 - max( N.z, 0.0 ), 2.5 );
    vec3 Hk     = normalize( Lk + V );
    float coat  = pow( max( dot( N, Hk ), 0.0 ), 110.0 );
    float broad = pow( max( dot( N, Hk ), 0.0 ), 14.0 );
    float ao    = mix( 0.55, 1.0, smoothstep( 0.45, 0.92, r.F.b ) );

    vec3 lit = c * ( vec3( 1.0, 0.96, 0.9 ) * dk + vec3( 0.75, 0.85, 1.0 ) * df * 0.28 + 0.4 ) * ao
             + vec3( 1.0, 0.97, 0.92 ) * ( coat * 0.95 + broad * 0.18 )
             + mix( vec3( 0.65, 0.8, 1.0 ), hueC, 0.65 ) * fres * wrapR * 0.9;

    // Tone-map, then push the saturation a little; on saturated colours the
    // push leaves 0..1, so it is clamped back.
    lit        = 1.0 - exp( -lit * 1.7 );
    float grey = dot( lit, vec3( 0.299, 0.587, 0.114 ) );
    lit        = clamp( mix( vec3( grey ), lit, 1.18 ), 0.0, 1.0 );

    // The relief lights the figure; what the effect draws beside it (where
    // the blurs still slope) keeps its colour.
    float onFigure = smoothstep( 0.15, 0.6, r.F.g );
    vec4 body      = vec4( mix( c, lit, clamp( relief * 1.1, 0.0, 1.0 ) * onFigure ) * fx.a, fx.a );

    // Outline tube tinted by the figure's own picture just inside the
    // outline, a few field texels in along the soft blur's gradient; where
    // none of it is there the tube is not either.
    vec2 g    = fieldGrad( uv, 1 );
    vec2 inw  = length( g ) > 1e-3 ? normalize( g ) * fieldTexel * 2.0 : vec2( 0.0 );
    vec4 s4   = srcPM( uv + inw ) + srcPM( uv + inw * 2.0 ) + srcPM( uv + inw * 3.0 );
    vec3 tint = fxStraight( s4 );
    vec4 tube = rimTube3( uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3( 1.0 ), 0.9, 0.35, 0.55 )
              * smoothstep( 0.0, 0.5, s4.a );
    vec4 res  = over( tube, body );

    // A soft drop shadow and a tight contact shadow, down and to the right.
    float sh = smoothstep( 0.05, 0.55, field( uv - vec2( 0.02, -0.032 ) ).b ) * 0.55
             + smoothstep( 0.3, 0.6, field( uv - vec2( 0.004, -0.006 ) ).b ) * 0.35;
    return safePM( over( res, vec4( 0.0, 0.0, 0.0, clamp( sh * shadow, 0.0, 0.9 ) * ( 1.0 - res.a ) ) ) );
}

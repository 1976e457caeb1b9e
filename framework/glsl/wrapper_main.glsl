
// ---- the framework's main: moves the effect with the body's inertia, runs
// the effect's own main, then applies the studio look and the motion reveal ----

#if FX_GENERIC_INERTIA
// Spring displacement at uv0, low-passed so that small jitter of the body
// does not shake the picture.
vec2 fxInertiaDisplacement( vec2 uv0 )
{
    if( fxInertiaPre > 0.5 )
        return texture( inertiaField, clamp( uv0, 0.0, 1.0 ) ).rg;

    // Nine taps on a golden-angle spiral, the centre counted twice.
    vec2 sum   = vec2( 0.0 );
    float wsum = 0.0;
    for( int k = 0; k < 9; ++k )
    {
        float angle  = 2.39996 * float( k );
        float radius = k == 0 ? 0.0 : 0.04 * sqrt( float( k ) / 8.0 );
        vec2 offset  = vec2( cos( angle ) * radius * resolution.y / resolution.x, sin( angle ) * radius );
        float w      = k == 0 ? 2.0 : 1.0;
        sum += inertiaD( uv0 + offset ) * w;
        wsum += w;
    }
    return sum / wsum;
}
#endif

void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV     = i_uv;
    fxUV0    = i_uv;

#if FX_GENERIC_INERTIA
    if( Inertia > 0.0 )
    {
        vec2 Dm  = fxInertiaDisplacement( uv0 );
        float dl = length( Dm );
        if( dl > 0.02 )
            Dm *= 0.02 / dl;
        // A body at rest must not jitter: fade small displacements out.
        Dm *= smoothstep( 0.0015, 0.005, dl );
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQiv();

#if FX_MAKE_3D
    // The look reads the mask where the effect read the picture: over an
    // inertia-displaced picture the undisplaced mask would put the outline
    // tube and the relief beside the figure.
    if( Studio_3D > 0.001 )
        fragColor = make3DPM( fragColor, fxUV / maxUV, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7 );
#endif

#if FX_MOTION_REVEAL
    if( Motion_Mode > 0.5 && Motion > 0.001 )
    {
        // The history to the nearest 1/255 in r, refined by b (see the
        // reveal pass).
        vec4 hist = texture( revealField, i_uv );
        float mv  = smoothstep( 0.02, 0.5, hist.r + ( hist.b - 128.0 / 255.0 ) / 255.0 );
        fragColor = mix( srcPM( uv0 ), fragColor, mix( 1.0, mv, Motion ) );
    }
#endif
}

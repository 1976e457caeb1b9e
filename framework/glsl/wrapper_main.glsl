
// ---- the framework's main: moves the effect with the body's inertia, runs
// the effect's own main, then applies the studio look and the motion reveal ----

void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV     = i_uv;
    fxUV0    = i_uv;

#if FX_GENERIC_INERTIA
    // The spring's shift, low-passed at the body's scale once per frame
    // ("Inertia" already applied); without it this frame nothing moves.
    if( Inertia > 0.0 && fxInertiaPre > 0.5 )
        fxUV = i_uv - texture( inertiaField, clamp( uv0, 0.0, 1.0 ) ).rg * maxUV;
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

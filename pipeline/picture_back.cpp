/*
 * Collects what a later pass needs to lay the full-size picture over the reduced image, then hands
 * it to that pass's shader as uniforms and textures.
 */
#include "pipeline/picture_back.h"

namespace ffglqs
{

PictureBack PictureBackFor( const FrameInputs& in, const InertiaPass& inertia, bool pictureOnTop )
{
    PictureBack back;
    if( !pictureOnTop )
        return back;
    // A 1280 x 720 render for a 1920 x 1080 output turns this on. At equal sizes it stays off, yet
    // the picture is still filled in.
    back.on        = in.sW != in.W || in.sH != in.H;
    back.picture   = in.inputTexture;
    back.maxUVx    = in.maxUVx;
    back.maxUVy    = in.maxUVy;
    back.lowWidth  = in.sW;
    back.lowHeight = in.sH;
    if( inertia.Enabled() && inertia.Ran() && IsValid( inertia.Shift() ) )
        back.shift = TextureOf( inertia.Shift() );
    back.lumaKeyed = in.maskMode == 1;
    back.lumaKey   = in.lumaKey;
    return back;
}

void SetPictureBack( ffglex::ShaderProgram& program, PassTextures& textures, const PictureBack& back, int firstUnit )
{
    program.SetInt( "pictureOnTop", back.on ? 1 : 0 );
    program.SetInt( "pictureKnown", back.picture != 0 ? 1 : 0 );
    if( back.picture == 0 )
        return;
    textures.Bind( firstUnit, back.picture );
    program.SetInt( "pictureTex", firstUnit );
    program.SetVec2( "maxUV", back.maxUVx, back.maxUVy );
    program.SetVec2( "lowSize", static_cast< float >( back.lowWidth ), static_cast< float >( back.lowHeight ) );
    // Without a shift nothing is bound to the second unit, and `shifted` 0 tells the shader so.
    if( back.shift != 0 )
        textures.Bind( firstUnit + 1, back.shift );
    program.SetInt( "shiftTex", firstUnit + 1 );
    program.SetInt( "shifted", back.shift != 0 ? 1 : 0 );
    program.SetInt( "lumaKeyed", back.lumaKeyed ? 1 : 0 );
    program.SetFloat( "lumaKey", back.lumaKey );
}

}  // namespace ffglqs

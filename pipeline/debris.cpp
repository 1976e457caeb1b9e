// The debris pass; see debris.h.

#include "pipeline/debris.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

constexpr float kClockWrap = 4096.0f;

using ffglex::RenderTarget;
using ffglex::ShaderProgram;
using StatePairs = std::array< RenderTarget, 8 >;

// Stage k, entry e of the four state pairs.
RenderTarget& StateEntry( StatePairs& pairs, int stage, int entry )
{
    // The pairs lie side by side, so stage 3, entry 1 is element 7. Stage must be 0 to 3 and entry
    // 0 or 1.
    return pairs[ static_cast< size_t >( 2 * stage + entry ) ];
}

// Entry e of every stage.
DebrisStageTextures StateEntries( StatePairs& state, int entry )
{
    DebrisStageTextures textures{};
    for( int stage = 0; stage < kDebrisStages; ++stage )
        textures[ static_cast< size_t >( stage ) ] = TextureOf( StateEntry( state, stage, entry ) );
    return textures;
}

const DebrisMaterial& MaterialFor( float option, int autoRow )
{
    // Hands back a reference into the table itself, which is why Run may keep its address for
    // later composites.
    return kDebrisMaterials[ static_cast< size_t >( DebrisMaterialRow( option, autoRow ) ) ];
}

}  // namespace

std::array< ShaderProgram*, kDebrisProgramCount > DebrisPass::Programs()
{
    // StartSelectable casts a position in this list to a DebrisProgram, so the order here must
    // match the enumerators; a swap would build a text into the wrong program.
    return { &simProgram, &atlasProgram, &drawProgram, &tileProgram, &bareProgram, &viewProgram };
}

std::array< const ShaderProgram*, kDebrisProgramCount > DebrisPass::Programs() const
{
    return { &simProgram, &atlasProgram, &drawProgram, &tileProgram, &bareProgram, &viewProgram };
}

void DebrisPass::StartSelectable()
{
    // After a failed build nothing is started again until Release clears the flag.
    if( compileFailed )
        return;
    const auto programs = Programs();
    for( int k = 0; k < kDebrisProgramCount; ++k )
    {
        const auto program      = static_cast< DebrisProgram >( k );
        const char* replacement = replacedTexts[ static_cast< size_t >( k ) ];
        const std::string text  = replacement != nullptr ? std::string( replacement ) : DebrisFragmentText( program );
        programs[ static_cast< size_t >( k ) ]->Start( DebrisVertexText( program ), nullptr, text.c_str() );
    }
    // A replaced drawing text (tests) is drawn for every shape; a shape's
    // composite that fails leaves the one for every shape drawing it.
    if( replacedTexts[ static_cast< size_t >( DebrisProgram::Composite ) ] != nullptr )
        return;
    for( size_t k = 0; k < shapePrograms.size(); ++k )
    {
        // The first half of the array puts the picture back, the second half does not. If
        // kShapeCount were 5, k = 7 would be shape 2 without the picture, the slot
        // CompositeProgramFor finds as shape + kShapeCount.
        const int shape        = static_cast< int >( k % kShapeCount );
        const std::string text = DebrisFragmentText( DebrisProgram::Composite, shape, k < kShapeCount );
        shapePrograms[ k ].Start( DebrisVertexText( DebrisProgram::Composite ), nullptr, text.c_str() );
    }
}

bool DebrisPass::FinishSelectable( bool waitForDriver )
{
    // Finish stands left of && in both loops so that it runs for each program even after an
    // earlier one reported not done.
    bool done = true;
    for( ShaderProgram* program : Programs() )
        done = program->Finish( waitForDriver ) && done;
    for( ShaderProgram& composite : shapePrograms )
        done = composite.Finish( waitForDriver ) && done;
    // Done but not ready means that one of the six failed. The shape composites are not asked,
    // since drawProgram can stand in for them. The flag set here makes Ensure refuse from then on.
    if( done && !ProgramsReady() )
    {
        // Debris needs all six.
        for( ShaderProgram* program : Programs() )
            program->Release();
        compileFailed = true;
    }
    return done;
}

bool DebrisPass::ProgramsReady() const
{
    for( const ShaderProgram* program : Programs() )
        if( !program->IsReady() )
            return false;
    return true;
}

bool DebrisPass::AnyProgramReady() const
{
    for( const ShaderProgram* program : Programs() )
        if( program->IsReady() )
            return true;
    for( const ShaderProgram& composite : shapePrograms )
        if( composite.IsReady() )
            return true;
    return false;
}

// index may keep its value here, because CreateTargets clears both entries of each pair and either
// can then be the current one.
void DebrisPass::Release()
{
    for( ShaderProgram& composite : shapePrograms )
        composite.Release();
    for( ShaderProgram* program : Programs() )
        program->Release();
    for( RenderTarget& target : statePairs )
        target.Release();
    for( RenderTarget& target : atlasPair )
        target.Release();
    tiles.Release();
    ReleaseSharedTarget( offscreen );
    offscreenSize = {};
    compileFailed = false;
}

std::vector< uint32_t > DebrisPass::ObjectNames() const
{
    std::vector< uint32_t > names;
    for( const ShaderProgram* program : Programs() )
        names.push_back( program->ProgramId() );
    for( const ShaderProgram& composite : shapePrograms )
        names.push_back( composite.ProgramId() );
    AppendTargetNames( names, statePairs );
    AppendTargetNames( names, atlasPair );
    for( uint32_t name : tiles.ObjectNames() )
        names.push_back( name );
    names.push_back( offscreen.FramebufferId() );
    return names;
}

// Both entries of the four state pairs and of the atlas pair, cleared so that
// every piece starts dead and every tile empty, and the list of every piece.
// On failure nothing half-made stays behind, so the next frame starts again
// from an empty set.
bool DebrisPass::CreateTargets()
{
    bool ok = true;
    for( int e = 0; e < 2 && ok; ++e )
    {
        for( int stage = 0; stage < kDebrisStages && ok; ++stage )
            ok = Recreate( StateEntry( statePairs, stage, e ), kDebrisPieces, 1, GL_RGBA32F );
        ok = ok && Recreate( atlasPair[ static_cast< size_t >( e ) ], kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8 );
    }
    ok = ok && tiles.CreateFixed( kDebrisPieces );
    if( !ok )
    {
        for( RenderTarget& target : statePairs )
            target.Release();
        for( RenderTarget& target : atlasPair )
            target.Release();
        tiles.Release();
        return false;
    }
    for( const RenderTarget& target : statePairs )
        ClearTarget( target );
    for( const RenderTarget& target : atlasPair )
        ClearTarget( target );
    return true;
}

bool DebrisPass::Ensure( int w, int h )
{
    if( w <= 0 || h <= 0 || compileFailed )
        return false;

    // Asked for on each valid call, ahead of the early return below, so an unchanged size still
    // goes through the shared slot.
    if( !AcquireSharedTarget( offscreen, w, h ) )
    {
        offscreenSize = {};
        return false;
    }

    // The particle and atlas targets do not depend on the size; only the
    // offscreen follows it.
    const bool created = IsValid( StateEntry( statePairs, 0, 0 ) );
    // One target stands for the whole set here, because CreateTargets either makes all of them or
    // releases all of them.
    if( offscreenSize == TargetSize{ w, h } && created )
        return true;
    if( !created && !CreateTargets() )
    {
        offscreenSize = {};
        return false;
    }
    offscreenSize = { w, h };
    return true;
}

void DebrisPass::Run( const FrameInputs& in, const DebrisInputs& debris, const InertiaPass& inertia,
                      const ffglex::ScreenQuad& quad )
{
    ++frames;
    clock    = std::fmod( clock + debris.dt, kClockWrap );
    material = &MaterialFor( debris.materialOption, debris.autoRow );
    dt       = debris.dt;

    DebrisSimulationFrame frame;
    frame.aspect      = DebrisAspect( offscreen.Width(), offscreen.Height() );
    frame.inertia     = debris.inertia;
    // Varies the seed from frame to frame: frame 1 yields 1.61803, frame 2 yields 2.23606. The
    // remainder keeps it below about 6164, and the sequence repeats after 9973 frames.
    frame.seed        = static_cast< float >( frames % 9973 ) * 0.61803f + 1.0f;
    frame.dt          = debris.dt;
    frame.amount      = debris.amount;
    frame.collide     = debris.collide;
    frame.ground      = debris.ground;
    frame.material    = material;
    frame.useMotion   = debris.useMotion;
    frame.effectImage = offscreen.TextureId();
    frame.physics     = debris.physics;
    frame.field       = debris.field;
    frame.motion      = debris.motion;

    const int now                     = index;
    const int next                    = index ^ 1;
    // All stages read this one set of current entries and write the next ones. No stage sees
    // another's new output, and no state texture is read while it is being drawn into.
    const DebrisStageTextures current = StateEntries( statePairs, now );
    for( int stage = 0; stage < kDebrisStages; ++stage )
        DrawDebrisSimulationStage( simProgram, quad, frame, current,
                                   StateEntry( statePairs, stage, next ).FramebufferId(), stage );
    // Runs after the stages because it reads their new state, together with the previous atlas.
    DrawDebrisAtlas( atlasProgram, quad, frame, TextureOf( atlasPair[ static_cast< size_t >( now ) ] ),
                     StateEntries( statePairs, next ), atlasPair[ static_cast< size_t >( next ) ].FramebufferId() );
    // Flipped only now: the composite takes state and atlas through index and must find the
    // entries just written.
    index = next;

    lastPictureBack = PictureBackFor( in, inertia, pictureOnTop );
    DrawComposite( in, quad, lastPictureBack );
}

ShaderProgram& DebrisPass::CompositeProgramFor( int shape, bool pictureBack )
{
    // The range check also guards the array lookups below.
    if( everyPiece || shape < 0 || shape >= kShapeCount )
        return drawProgram;
    // The narrowest program is tried first: the shape's own without the picture, then the shape's
    // own with it, then the one for every shape. The second also serves a frame without a picture
    // when the first is not ready.
    ShaderProgram& plain = shapePrograms[ static_cast< size_t >( shape + kShapeCount ) ];
    if( !pictureBack && plain.IsReady() )
        return plain;
    ShaderProgram& full = shapePrograms[ static_cast< size_t >( shape ) ];
    return full.IsReady() ? full : drawProgram;
}

void DebrisPass::DrawComposite( const FrameInputs& in, const ffglex::ScreenQuad& quad, const PictureBack& back )
{
    // Filled from members that Run left behind, so the composite can be repeated without advancing
    // the pieces. Ensure must have succeeded before, or the textures do not exist.
    DebrisCompositeFrame frame;
    frame.aspect      = DebrisAspect( offscreen.Width(), offscreen.Height() );
    frame.dt          = dt;
    frame.ptime       = clock;
    frame.material    = material;
    frame.effectImage = offscreen.TextureId();
    frame.atlas       = TextureOf( atlasPair[ static_cast< size_t >( index ) ] );
    frame.state       = StateEntries( statePairs, index );
    frame.width       = in.W;
    frame.height      = in.H;
    frame.x           = in.x;
    frame.y           = in.y;
    frame.pictureBack = back;
    // A copy does not blend: a host that leaves blending on gets the draw.
    if( offscreen.Width() == in.W && offscreen.Height() == in.H && !in.hostBlends )
        frame.effectCopyFramebuffer = offscreen.FramebufferId();

    // Without its tile lists the composite visits every piece over the whole
    // output as one tile: the same picture, only slower.
    DebrisLists lists = DebrisLists::Single( tiles.EveryPieceTexture(), frame );
    // EnsureFor is skipped when every piece is to be visited; in that case, or when it fails, the
    // single list chosen above stays in force.
    if( !everyPiece && tiles.EnsureFor( in.W, in.H ) )
    {
        DrawDebrisTileLists( viewProgram, tileProgram, quad, frame, tiles );
        lists = DebrisLists::Tiles( tiles );
    }

    // The composite goes to the host's framebuffer at the host's viewport.
    RestoreViewport( in );
    // Named so that it lives to the end of the function and spans both draws of the composite.
    const HostDrawBlending blending( in.hostBlends );
    DrawDebrisComposite( CompositeProgramFor( material->mShape, back.on ), bareProgram, frame, tiles, lists );
}

}  // namespace ffglqs

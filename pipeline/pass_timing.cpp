#include "pipeline/pass_timing.h"

#include <GL/glew.h>

#include <cstdlib>

#include "platform/Context.h"

namespace ffglqs
{

namespace
{

// Read once as the library loads: the switch does not change while the host
// runs.
const bool kPassTimesRequested = std::getenv( "FX_PASS_TIMES" ) != nullptr;

}  // namespace

PassTimer& PassTimer::Process()
{
    static PassTimer timer( kPassTimesRequested, stderr );
    return timer;
}

PassTimer::PassTimer( bool on, std::FILE* output ) :
    enabled( on ),
    out( output )
{
}

PassTimer::Section::Section( SectionId section ) :
    Section( Process(), section )
{
}

PassTimer::Section::Section( PassTimer& t, SectionId section ) :
    timer( t ),
    id( section )
{
    timer.Begin( id );
}

PassTimer::Section::~Section()
{
    timer.End( id );
}

// The queries are made on first use and kept for the life of the process.
// Query names belong to the context that made them, so a frame in another
// context (a host that rebuilt its context, or a second one) gets a set of
// its own; the old set cannot be deleted from here and is left to its context.
void PassTimer::EnsureQueries()
{
    const platform::ContextHandle context = platform::CurrentContextHandle();
    if( queriesCreated && queryContext == context )
        return;
    glGenQueries( SectionCount, queries.data() );
    queriesCreated = true;
    queryContext   = context;
}

void PassTimer::Begin( SectionId id )
{
    if( !enabled )
        return;
    EnsureQueries();
    if( active >= 0 )
        glEndQuery( GL_TIME_ELAPSED );
    glBeginQuery( GL_TIME_ELAPSED, queries[ id ] );
    used[ id ] = true;
    active     = id;
}

void PassTimer::End( SectionId id )
{
    if( !enabled || active != id )
        return;
    glEndQuery( GL_TIME_ELAPSED );
    active = -1;
}

void PassTimer::Finish()
{
    if( !enabled )
        return;
    if( active >= 0 )
    {
        glEndQuery( GL_TIME_ELAPSED );
        active = -1;
    }
    for( int s = 0; s < SectionCount; ++s )
    {
        if( !used[ s ] )
            continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v( queries[ s ], GL_QUERY_RESULT, &nanoseconds );
        totalMs[ s ] += static_cast< double >( nanoseconds ) / 1.0e6;
        used[ s ] = false;
    }
    if( ++frameCount % kFramesPerLine == 0 )
    {
        WriteLine();
        totalMs.fill( 0.0 );
    }
}

void PassTimer::WriteLine()
{
    const double n = kFramesPerLine;
    std::fprintf( out,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  totalMs[ Stab ] / n, totalMs[ Fields ] / n, totalMs[ Hist ] / n, totalMs[ Pre ] / n,
                  totalMs[ State ] / n, totalMs[ Main ] / n, totalMs[ Blit ] / n, totalMs[ Debris ] / n );
    std::fflush( out );
}

}  // namespace ffglqs

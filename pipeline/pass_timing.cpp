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

const char* PassTimer::SectionName( SectionId id )
{
    static const std::array< const char*, SectionCount > kNames{
        "stab", "reveal", "fields", "motion", "physics", "inertia", "hist", "pre", "state", "main", "blit", "debris",
    };
    return kNames[ id ];
}

bool PassTimer::Requested()
{
    return kPassTimesRequested;
}

PassTimer::PassTimer() : PassTimer( kPassTimesRequested, stderr ) {}

PassTimer::PassTimer( bool on, std::FILE* output ) : enabled( on ), out( output ) {}

PassTimer::Section::Section( PassTimer& t, SectionId section ) : timer( t ), id( section )
{
    timer.Begin( id );
}

PassTimer::Section::~Section()
{
    timer.End( id );
}

// The queries are made on first use and kept until ReleaseGL. Query names
// belong to the context that made them, so a frame in another context is
// left untimed rather than using (or leaking) names there.
bool PassTimer::EnsureQueries()
{
    const platform::ContextHandle context = platform::CurrentContextHandle();
    if( queriesCreated )
        return queryContext == context;
    glGenQueries( SectionCount, queries.data() );
    queriesCreated = true;
    queryContext   = context;
    return true;
}

void PassTimer::Begin( SectionId id )
{
    if( !enabled || !EnsureQueries() )
        return;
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
    // A frame in another context was not timed and does not count.
    if( !enabled || !queriesCreated || queryContext != platform::CurrentContextHandle() )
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

void PassTimer::ReleaseGL()
{
    if( !queriesCreated )
        return;
    if( queryContext == platform::CurrentContextHandle() )
    {
        if( active >= 0 )
            glEndQuery( GL_TIME_ELAPSED );
        glDeleteQueries( SectionCount, queries.data() );
    }
    queriesCreated = false;
    queryContext   = nullptr;
    queries.fill( 0 );
    used.fill( false );
    active = -1;
}

void PassTimer::WriteLine()
{
    std::fprintf( out, "passes ms:" );
    for( int s = 0; s < SectionCount; ++s )
        std::fprintf( out, " %s %.3f", SectionName( static_cast< SectionId >( s ) ), totalMs[ s ] / kFramesPerLine );
    std::fprintf( out, "\n" );
    std::fflush( out );
}

}  // namespace ffglqs

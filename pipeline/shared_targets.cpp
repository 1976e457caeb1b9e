// The process-wide pool of shared RGBA8 offscreen targets. Entries are keyed
// by the GL context that made them and their size; instances hold counted
// references through their slots. Unlocked: every instance of the library is
// driven from the host's one rendering thread.

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pipeline/SharedTargetPool.h"
#include "platform/Context.h"
#include "runtime/RenderTarget.h"

namespace ffglqs
{

struct SharedTargetEntry
{
    platform::ContextHandle context = nullptr;
    int width                       = 0;
    int height                      = 0;
    GLenum internalFormat           = GL_RGBA8;
    int references                  = 0;
    ffglex::RenderTarget target;
};

namespace
{

std::vector< std::unique_ptr< SharedTargetEntry > >& Pool()
{
    static std::vector< std::unique_ptr< SharedTargetEntry > > pool;
    return pool;
}

bool HasValidFramebuffer( const SharedTargetEntry& entry )
{
    uint32_t framebuffer = entry.target.FramebufferId();
    return framebuffer != 0 && glIsFramebuffer( framebuffer ) == GL_TRUE;
}

bool Matches( const SharedTargetEntry& entry, platform::ContextHandle context, int width, int height )
{
    return entry.context == context && entry.width == width && entry.height == height &&
           entry.internalFormat == GL_RGBA8 && HasValidFramebuffer( entry );
}

}  // namespace

uint32_t SharedTargetSlot::FramebufferId() const
{
    return entry ? entry->target.FramebufferId() : 0;
}

uint32_t SharedTargetSlot::TextureId() const
{
    return entry ? entry->target.TextureInfo().handle : 0;
}

int SharedTargetSlot::Width() const
{
    return entry ? entry->width : 0;
}

int SharedTargetSlot::Height() const
{
    return entry ? entry->height : 0;
}

bool AcquireSharedTarget( SharedTargetSlot& slot, int width, int height )
{
    platform::ContextHandle context = platform::CurrentContextHandle();
    if( slot.entry && Matches( *slot.entry, context, width, height ) )
        return true;
    ReleaseSharedTarget( slot );

    auto& pool = Pool();
    for( auto& entry : pool )
    {
        if( Matches( *entry, context, width, height ) )
        {
            ++entry->references;
            slot.entry = entry.get();
            return true;
        }
    }

    auto entry            = std::make_unique< SharedTargetEntry >();
    entry->context        = context;
    entry->width          = width;
    entry->height         = height;
    entry->internalFormat = GL_RGBA8;
    entry->references     = 1;
    if( width <= 0 || height <= 0 ||
        !entry->target.Create( static_cast< uint32_t >( width ), static_cast< uint32_t >( height ), GL_RGBA8 ) )
    {
        entry->target.Release();
        return false;
    }
    slot.entry = entry.get();
    pool.push_back( std::move( entry ) );
    return true;
}

void ReleaseSharedTarget( SharedTargetSlot& slot )
{
    SharedTargetEntry* entry = slot.entry;
    if( !entry )
        return;
    slot.entry = nullptr;
    if( --entry->references > 0 )
        return;
    auto& pool = Pool();
    auto it    = std::find_if( pool.begin(), pool.end(), [ entry ]( const auto& e ) { return e.get() == entry; } );
    if( it == pool.end() )
        return;
    entry->target.Release();
    pool.erase( it );
}

std::size_t SharedTargetCount()
{
    return Pool().size();
}

}  // namespace ffglqs

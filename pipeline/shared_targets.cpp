// The process-wide pool of shared RGBA8 offscreen targets. Entries are keyed
// by the GL context that made them and their size; instances hold counted
// references through their slots. A host with several outputs renders them
// on several threads, one context each, so the list and the counts are
// changed under a lock. An entry's target is drawn only in its own context,
// by the thread that has it current.

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "pipeline/shared_targets.h"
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

// Recursive: acquiring a new size first releases the slot's old entry.
std::recursive_mutex poolMutex;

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
    std::lock_guard< std::recursive_mutex > lock( poolMutex );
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
    std::lock_guard< std::recursive_mutex > lock( poolMutex );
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
    std::lock_guard< std::recursive_mutex > lock( poolMutex );
    return Pool().size();
}

}  // namespace ffglqs

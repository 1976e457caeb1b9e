// Stages whose passes are not built yet. Each definition skips its stage for
// the frame; the pass's own file replaces it.

#include "framework/FXBase.h"

namespace ffglqs
{

void FXBase::RunMotionPass( const FrameInputs& )
{
}

void FXBase::RunPhysics( const FrameInputs& )
{
}

void FXBase::RunInertiaLowPass( const FrameInputs& )
{
}

bool FXBase::PrepareReveal( const FrameInputs& )
{
    return false;
}

void FXBase::RunRevealPass( const FrameInputs& )
{
}

bool FXBase::EnsureDebrisResources( int, int )
{
    return false;
}

void FXBase::RunDebris( const FrameInputs& )
{
}

}  // namespace ffglqs

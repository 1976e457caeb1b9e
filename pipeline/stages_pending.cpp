// Stages whose passes are not built yet. Each definition skips its stage for
// the frame; the pass's own file replaces it.

#include "framework/FXBase.h"

namespace ffglqs
{

bool FXBase::EnsureDebrisResources( int, int )
{
    return false;
}

void FXBase::RunDebris( const FrameInputs& )
{
}

}  // namespace ffglqs

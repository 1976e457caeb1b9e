#pragma once
// Size rules of the pipeline's targets, pure so they can be checked without
// GL: the analysis field and the pre, state and echo targets.

#include "pipeline/frame_inputs.h"

namespace ffglqs
{

// Rows of the 480-texel-wide analysis field for a viewport: the viewport's
// aspect, at least 16 and at most 4096 rows.
int FieldHeight( int viewportWidth, int viewportHeight );

TargetSize PreTargetSize( int sW, int sH, int h0, float preScale, double pixelBudget, int fixedWidth, int fixedHeight );
TargetSize StateTargetSize( int W, int H, float stateScale );
TargetSize EchoTargetSize( int W, int H, float echoScale );

}  // namespace ffglqs

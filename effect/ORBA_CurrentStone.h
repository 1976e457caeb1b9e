#pragma once
// ORBA_CurrentStone: coloured smoke carried by a steady stream across the
// frame, flowing around the keyed person and glowing where it presses
// against it, with the picture placed over the smoke. The class is the
// framework plus its eight parameters, the pre pass (flow velocity), the
// state pass (smoke density), its GLSL and the stream's travelled distance.

#include "framework/FXBase.h"

class ORBA_CurrentStone : public ffglqs::FXBase
{
public:
    ORBA_CurrentStone();
    ~ORBA_CurrentStone() override = default;

protected:
    // Adds this frame's stream times the frame step to the travelled distance.
    void AfterFields() override;
    // Hands the travelled distance to the state pass as "streamShift".
    void OnStateUniforms( ffglex::ShaderProgram& stateProgram ) override;

private:
    // The stream's own parameters, read every frame through their handles.
    ffglqs::ParamRef flow;
    ffglqs::ParamRef direction;
    // How far the stream has carried the smoke pattern, in P units. Integrated
    // frame by frame, so moving "Flow" or "Direction" changes the speed from
    // now on and never the position, however long the instance has run.
    double streamShiftX = 0.0;
    double streamShiftY = 0.0;
};

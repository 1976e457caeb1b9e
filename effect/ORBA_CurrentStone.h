#pragma once
// ORBA_CurrentStone: coloured smoke carried by a steady stream across the
// frame, flowing around the keyed person and glowing where it presses
// against it, with the picture placed over the smoke. The class is the
// framework plus a constructor: its eight parameters, the pre pass (flow
// velocity) and the state pass (smoke density), and its GLSL.

#include "framework/FXBase.h"

class ORBA_CurrentStone : public ffglqs::FXBase
{
public:
    ORBA_CurrentStone();
    ~ORBA_CurrentStone() override = default;
};

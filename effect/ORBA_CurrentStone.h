#pragma once
// ORBA_CurrentStone: coloured smoke carried by a steady stream across the
// frame, flowing around the keyed person and glowing where it presses
// against it. The class only declares its parameters; the drawing is the
// runtime's.

#include "runtime/Plugin.h"

class ORBA_CurrentStone : public ffglqs::Plugin
{
public:
    ORBA_CurrentStone();
    ~ORBA_CurrentStone() override = default;
};

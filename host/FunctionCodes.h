#pragma once
// The function codes a host sends through plugMain, and the capability
// numbers of code 10. One list for the plugin's dispatch, the tools that
// drive a plugin and the tests: write `ffcode::ProcessOpenGL`, not 17.
//
// Codes missing here (1, 3, 11, 12, 14, 24 to 30, 52 and above) are not
// answered: they fail.

#include <cstdint>

namespace ffcode {

enum FunctionCode : uint32_t {
    GetInfo = 0,       // the identity block
    Deinitialise = 2,  // drop the query instance
    GetNumParameters = 4,
    GetParameterName = 5,     // uint32 index
    GetParameterDefault = 6,  // uint32 index
    GetParameterDisplay = 7,  // uint32 index; instance
    SetParameter = 8,         // ParamAssignment*; instance
    GetParameter = 9,         // uint32 index; instance
    GetPluginCaps = 10,       // uint32 capability number
    GetExtendedInfo = 13,     // the details block
    GetParameterType = 15,    // uint32 index
    GetInputStatus = 16,      // uint32 input index; instance
    ProcessOpenGL = 17,       // FrameData*; instance
    InstantiateGL = 18,       // Viewport*; answers the instance id
    DeinstantiateGL = 19,     // instance
    SetTime = 20,             // double*; instance
    Connect = 21,             // instance
    Disconnect = 22,          // instance
    Resize = 23,              // Viewport*; instance
    GetNumElements = 31,      // uint32 index
    GetParameterUsage = 32,   // uint32 index
    GetShortName = 33,
    Initialise = 34,              // make the query instance
    GetElementName = 35,          // ElementAddress*
    GetElementValue = 36,         // ElementAddress*
    SetElementValue = 37,         // ElementAssignment*; instance
    SetBeatInfo = 38,             // BeatInfo*; instance
    SetHostInfo = 39,             // HostInfo*; instance
    SetSampleRate = 40,           // uint32 rate; instance
    GetRange = 41,                // RangeQuery*
    GetThumbnail = 42,            // ThumbnailQuery*
    GetNumFileExtensions = 43,    // uint32 index
    GetFileExtension = 44,        // ElementAddress*
    GetVisibility = 45,           // uint32 index
    GetParameterEvents = 46,      // EventQuery*; instance
    GetNumValueListEntries = 47,  // uint32 index
    GetValueListEntry = 48,       // ElementAddress*
    EnablePluginCap = 49,         // uint32 capability number; instance
    GetParameterGroup = 50,       // TextQuery*
    GetDisplayName = 51,          // TextQuery*; instance
};

// The highest code that can be answered; every code above it fails.
constexpr uint32_t LastCode = GetDisplayName;

// Capability numbers asked by GetPluginCaps and EnablePluginCap.
enum Capability : uint32_t {
    CapabilityHostTime = 5,
    CapabilityMinInputs = 10,
    CapabilityMaxInputs = 11,
    CapabilityTopLeftTextures = 16,
};

}  // namespace ffcode

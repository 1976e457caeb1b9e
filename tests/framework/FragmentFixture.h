#pragma once
// Completes an assembled variant body into a whole fragment shader the way the
// runtime does for an effect: its fragment header, then one float uniform per
// parameter, then the body. Lets the assembly be compiled without an
// instance.

#include <string>
#include <vector>

namespace fxtest
{

// The runtime's fragment header for a one-input effect.
inline std::string EffectFragmentHeader()
{
    return "\n\t\t#version 410 core\n\t\tout vec4 fragColor;\n\t\tuniform vec2 resolution;\n"
           "\t\tuniform float time;\n\t\tuniform float deltaTime;\n\t\tuniform int frame;\n"
           "\t\tuniform float bpm;\n\t\tuniform float phase;\n\t\tin vec2 i_uv;\n"
           "\t\tuniform sampler2D inputTexture;\n";
}

// The effect's eight parameters followed by the framework's fifteen.
inline std::vector< std::string > CurrentStoneParamNames()
{
    return { "Flow",      "Direction", "Turbulence",  "Speed",    "Heat",        "Density",
             "Volume_3D", "Mix",       "Motion_Mode", "Motion",   "Motion_Sens", "Motion_Decay",
             "Studio_3D", "Debris",    "Collide",     "Ground",   "Material",    "Edge_Smooth",
             "Inertia",   "Scope",     "Mask_Source", "Luma_Key", "Render_Scale" };
}

inline std::string CompleteFragmentSource( const std::string& body, const std::vector< std::string >& floatParams )
{
    std::string source = EffectFragmentHeader();
    for( const std::string& name : floatParams )
        source += "uniform float " + name + ";\n";
    return source + body;
}

// The runtime's vertex shader for a one-input effect.
inline const char* EffectVertexSource()
{
    return "\n\t\t#version 410 core\n\t\tuniform vec2 maxUV;\n\n"
           "\t\tlayout( location = 0 ) in vec4 vPosition;\n\t\tlayout( location = 1 ) in vec2 vUV;\n\n"
           "\t\tout vec2 i_uv;\n\n\t\tvoid main()\n\t\t{\n\t\tgl_Position = vPosition;\n"
           "\t\ti_uv = vUV * maxUV;\n\t\t}\n";
}

}  // namespace fxtest

// Every parameter (buffers aside) is a uniform of the effect's shaders under
// its own name: declared when a fragment shader is built, loaded before each
// draw. Colour groups travel as one vector uniform named after their first
// parameter.

#include "runtime/Plugin.h"

#include <GL/glew.h>

#include <cmath>

namespace ffglqs {

namespace {

bool KindAt(const std::vector<ParamHandle>& params, size_t i, ParamKind kind)
{
    return params[i] && params[i]->Kind() == kind;
}

bool IsBoolKind(ParamKind kind)
{
    return kind == ParamKind::Boolean || kind == ParamKind::Event;
}

struct Rgb {
    float r, g, b;
};

// h, s, v in 0..1; h = 1 must already have been turned into 0.
Rgb HsvToRgb(float h, float s, float v)
{
    if (s == 0.0f)
        return {v, v, v};
    const float x = 6.0f * h;
    const float k = std::floor(x);
    const float f = x - k;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    // Sectors 0..4 by number; everything else (5, out of range, NaN) is the
    // last sector. Converting only in-range values keeps the cast defined.
    const int sector = (k >= 0.0f && k <= 4.0f) ? static_cast<int>(k) : 5;
    switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

}  // namespace

bool Plugin::IsRgbTriple(size_t i) const
{
    return i + 2 < params.size() && KindAt(params, i, ParamKind::Red) && KindAt(params, i + 1, ParamKind::Green) &&
           KindAt(params, i + 2, ParamKind::Blue);
}

bool Plugin::IsHsbaQuad(size_t i) const
{
    return i + 3 < params.size() && KindAt(params, i, ParamKind::Hue) && KindAt(params, i + 1, ParamKind::Saturation) &&
           KindAt(params, i + 2, ParamKind::Brightness) && KindAt(params, i + 3, ParamKind::Alpha);
}

std::string Plugin::BuildFragmentSource(const std::string& body) const
{
    std::string source = fragmentHeader;
    size_t i = 0;
    while (i < params.size()) {
        if (IsRgbTriple(i)) {
            source += "uniform vec3 " + params[i]->Name() + ";\n";
            i += 3;
        } else if (IsHsbaQuad(i)) {
            source += "uniform vec4 " + params[i]->Name() + ";\n";
            i += 4;
        } else {
            const ParamHandle& param = params[i];
            if (param && IsBoolKind(param->Kind()))
                source += "uniform bool " + param->Name() + ";\n";
            else if (param && param->Kind() != ParamKind::Buffer)
                source += "uniform float " + param->Name() + ";\n";
            i += 1;
        }
    }
    // No effect of this system registers shader snippets, so none follow.
    return source + body;
}

// Float uniforms carry finite values only: a NaN reaching a shader would
// spread through every pass that reads what it drew. (A switch is on for any
// value but zero, NaN included.)
void Plugin::UploadParamUniforms(ffglex::ShaderProgram& target) const
{
    size_t i = 0;
    while (i < params.size()) {
        if (IsRgbTriple(i)) {
            target.SetVec3(params[i]->Name().c_str(), params[i]->FiniteValue(), params[i + 1]->FiniteValue(),
                           params[i + 2]->FiniteValue());
            i += 3;
        } else if (IsHsbaQuad(i)) {
            float h = params[i]->FiniteValue();
            if (h == 1.0f)
                h = 0.0f;  // full-scale hue is red, not the sixth sector
            const Rgb rgb = HsvToRgb(h, params[i + 1]->FiniteValue(), params[i + 2]->FiniteValue());
            target.SetVec4(params[i]->Name().c_str(), rgb.r, rgb.g, rgb.b, params[i + 3]->FiniteValue());
            i += 4;
        } else {
            const ParamHandle& param = params[i];
            if (param && IsBoolKind(param->Kind()))
                target.SetInt(param->Name().c_str(), param->Value() != 0.0f ? 1 : 0);
            else if (param && param->Kind() != ParamKind::Buffer)
                target.SetFloat(param->Name().c_str(), param->FiniteValue());
            i += 1;
        }
    }
}

}  // namespace ffglqs

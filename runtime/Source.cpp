/*
 * Builds a plugin that takes no inputs: the constructor sets both input limits to zero and pairs
 * the fragment header's i_uv with the vertex shader that writes it.
 */
#include "runtime/Source.h"

namespace ffglqs {

namespace {

const char* const kSourceVertexShader = R"(
		#version 410 core

		layout( location = 0 ) in vec4 vPosition;
		layout( location = 1 ) in vec2 vUV;

		out vec2 i_uv;

		void main()
		{
		gl_Position = vPosition;
		i_uv = vUV;
		}
)";

}  // namespace

Source::Source(bool supportsTopLeftTextures) : Plugin(supportsTopLeftTextures)
{
    SetMinInputs(0);
    SetMaxInputs(0);
    fragmentHeader += "\t\tin vec2 i_uv;\n";
    vertexSource = kSourceVertexShader;
}

}  // namespace ffglqs

#include "pipeline/pass.h"

#include <GL/glew.h>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass_draw.h"
#include "runtime/Plugin.h"

namespace ffglqs
{

PassCompiler::PassCompiler( const Plugin& p ) : plugin( p ) {}

bool PassCompiler::Fixed( ffglex::ShaderProgram& program, const char* fragment ) const
{
    return program.Compile( PassVertexShader(), fragment );
}

bool PassCompiler::FixedWithDefine( ffglex::ShaderProgram& program, const char* fragment, const char* name ) const
{
    const std::string text    = fragment;
    const size_t lineEnd      = text.find( '\n' ) + 1;
    const std::string defined = text.substr( 0, lineEnd ) + "#define " + name + "\n" + text.substr( lineEnd );
    return program.Compile( PassVertexShader(), defined.c_str() );
}

bool PassCompiler::Variant( ffglex::ShaderProgram& program, const std::string& body ) const
{
    const std::string fragment = plugin.BuildFragmentSource( body );
    return program.Compile( plugin.vertexSource.c_str(), fragment.c_str() );
}

void RestoreViewport( const FrameInputs& in )
{
    ffglex::SetViewport( in.x, in.y, in.W, in.H );
}

}  // namespace ffglqs

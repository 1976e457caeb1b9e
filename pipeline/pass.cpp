/*
 * Builds the shader texts and programs that passes draw with, sending both immediate and later
 * variants through VariantFragment and VariantVertex so that they compile from the same texts.
 */
#include "pipeline/pass.h"

#include <GL/glew.h>

#include "pipeline/frame_inputs.h"
#include "pipeline/pass_draw.h"
#include "runtime/Plugin.h"

namespace ffglqs
{

std::string WithLinesAfterVersion( std::string_view text, std::string_view lines )
{
    const size_t lineEnd = text.find( '\n' );
    // A text with no line break is all version line, so one is added to keep the inserted lines
    // off it.
    if( lineEnd == std::string_view::npos )
        return std::string( text ) + "\n" + std::string( lines );
    return std::string( text.substr( 0, lineEnd + 1 ) ) + std::string( lines ) +
           std::string( text.substr( lineEnd + 1 ) );
}

PassCompiler::PassCompiler( const Plugin& p ) : plugin( p ) {}

bool PassCompiler::Fixed( ffglex::ShaderProgram& program, const char* fragment ) const
{
    return program.Compile( PassVertexShader(), fragment );
}

bool PassCompiler::FixedWithDefine( ffglex::ShaderProgram& program, const char* fragment, const char* name ) const
{
    // The added line break keeps the define from running into the text's second line.
    const std::string defined = WithLinesAfterVersion( fragment, std::string( "#define " ) + name + "\n" );
    return program.Compile( PassVertexShader(), defined.c_str() );
}

bool PassCompiler::Variant( ffglex::ShaderProgram& program, const std::string& body ) const
{
    const std::string fragment = VariantFragment( body );
    return program.Compile( VariantVertex(), fragment.c_str() );
}

std::string PassCompiler::VariantFragment( const std::string& body ) const
{
    return plugin.BuildFragmentSource( body );
}

const char* PassCompiler::VariantVertex() const
{
    // Points into the plugin's own string, so it holds only while that string is unchanged.
    return plugin.vertexSource.c_str();
}

void RestoreViewport( const FrameInputs& in )
{
    ffglex::SetViewport( in.x, in.y, in.W, in.H );
}

}  // namespace ffglqs

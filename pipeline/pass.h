#pragma once
// What every pass of the frame has in common. A pass owns its programs, its
// targets and their sizes, its ping-pong index and warm-up counter; it takes
// what it reads as explicit inputs. FXBase keeps the passes in one ordered
// list and walks it to compile at GL set-up and to release at GL tear-down,
// so no list of programs is kept anywhere by hand.
//
//   class EchoPass : public Pass
//   {
//       bool Compile( const PassCompiler& compiler ) override;  // at GL set-up
//       void Release() override;                                 // at GL tear-down
//       ...
//       void Capture( const FrameInputs& in, ... );              // its step of the frame
//   };

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/ShaderProgram.h"

namespace ffglqs
{

class Plugin;

// A shader text (its first line the version line) with `lines` inserted
// after that line.
std::string WithLinesAfterVersion( std::string_view text, std::string_view lines );

// Compiles pass programs: a fixed pass text with the pass vertex stage, or a
// variant of the effect's own GLSL built the way the runtime builds its main
// program (header and parameter uniforms, the runtime's vertex stage).
class PassCompiler
{
public:
    explicit PassCompiler( const Plugin& plugin );

    bool Fixed( ffglex::ShaderProgram& program, const char* fragment ) const;
    // A fixed pass text with `#define name` after its version line.
    bool FixedWithDefine( ffglex::ShaderProgram& program, const char* fragment, const char* name ) const;
    bool Variant( ffglex::ShaderProgram& program, const std::string& body ) const;
    // The texts Variant compiles, for a program started later.
    std::string VariantFragment( const std::string& body ) const;
    const char* VariantVertex() const;

private:
    const Plugin& plugin;
};

class Pass
{
public:
    virtual ~Pass() = default;

    // Compiles the programs the pass makes at GL set-up (the lazily compiled
    // ones are made when first needed); false fails the set-up.
    virtual bool Compile( const PassCompiler& ) { return true; }

    // Starts the programs only some settings use, in an instance's first
    // frame (in the background where the driver builds programs in parallel).
    virtual void StartSelectable() {}
    // Finishes them, waiting for the driver when asked; false while one is
    // still being built. One that failed stays off until Release.
    virtual bool FinishSelectable( bool /*waitForDriver*/ ) { return true; }

    // Releases every program and target the pass owns and resets what the
    // next GL set-up must start afresh.
    virtual void Release() = 0;

    // The GL names it holds now: its programs' and its targets' framebuffers
    // and textures (0 where none), so a check can see a release leave none.
    virtual std::vector< uint32_t > ObjectNames() const = 0;
    // Whether any of its programs is compiled.
    virtual bool AnyProgramReady() const = 0;
};

}  // namespace ffglqs

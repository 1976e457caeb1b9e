#pragma once
// The main pass: the effect's own program, or its lean variant without the
// looks that are off this frame, drawn with the framework's textures on
// their fixed units (texture_units.h) so the sampler uniforms never collide.

#include <array>
#include <string>

#include "framework/ShaderAssembly.h"
#include "pipeline/echo_pass.h"
#include "pipeline/frame_inputs.h"
#include "pipeline/inertia_pass.h"
#include "pipeline/pass.h"
#include "pipeline/pre_pass.h"
#include "pipeline/relief_pass.h"
#include "pipeline/reveal_pass.h"
#include "pipeline/state_pass.h"

namespace ffglqs
{

// What the main pass reads from the passes before it.
struct MainSources
{
    FieldTextures fields;
    const InertiaPass& inertia;
    const RevealPass& reveal;
    const EchoPass& echo;
    const StatePass& state;
    const PrePass& pre;
    const ReliefPass& relief;
};

class MainPass : public Pass
{
public:
    // The lean variants of the effect's GLSL: entry k keeps the looks in k
    // (empty = none); allLooks are the looks the full program applies.
    // Variants that keep any of laterLooks are made in the first frame, and
    // so is the one with every other look, which the full program draws
    // until then; the others at GL set-up.
    void SetLeanSources( std::array< std::string, kMainVariants > sources, int allLooks, int laterLooks );
    int AllLooks() const { return mainLooks; }
    const std::string& LeanSource( int looks ) const { return leanSources[ looks ]; }
    void SetLeanSource( int looks, std::string body ) { leanSources[ looks ] = std::move( body ); }
    // The main pass always draws with the full program (tests compare the
    // lean variants with it).
    void SetFullOnly( bool full ) { fullOnly = full; }

    // A lean variant that does not compile leaves the full program drawing.
    bool Compile( const PassCompiler& compiler ) override;
    void StartSelectable() override;  // builds the variants of the first frame
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override;

    // The program keeping exactly these looks, or full when that is all of
    // them or its variant is not usable.
    ffglex::ShaderProgram& Choose( ffglex::ShaderProgram& full, int looks );
    bool LeanReady( int looks ) const { return leanPrograms[ looks ].IsReady(); }
    // Index of the lean variant program is, or -1.
    int LooksOf( const ffglex::ShaderProgram& program ) const;

    // Binds the framework's textures and sets their uniforms; offscreen =
    // the pass draws at the render-scaled size.
    void SetUniforms( ffglex::ShaderProgram& program, const FrameInputs& in, const MainSources& from,
                      bool offscreen ) const;
    // Unbinds every framework unit the main program may have used.
    static void UnbindUnits();

private:
    std::array< std::string, kMainVariants > leanSources;
    int mainLooks  = 0;
    int laterLooks = 0;
    bool fullOnly  = false;
    std::array< ffglex::ShaderProgram, kMainVariants > leanPrograms;
    // The texts of the variants built in the first frame, put together at
    // GL set-up, where the runtime's header is at hand.
    std::array< std::string, kMainVariants > laterFragments;
    std::string laterVertex;
};

}  // namespace ffglqs

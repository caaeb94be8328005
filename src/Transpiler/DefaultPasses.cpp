// Every process-wide pass object lives here, so that they are built in this order
// and destroyed in the reverse order.
#include "Transpiler/DefaultPasses.h"

namespace Tavrin3 {

InitPass default_init_pass("default", 1);
LayoutPass default_layout_pass("default", 1);
RoutingPass default_routing_pass("default", 1);
BasicTranslationPass default_translation_pass("default", 1);
OptimizationPass pre_optimization_pass("pre", 1);
OptimizationPass post_optimization_pass("post", 1);
SchedulingPass default_scheduling_pass("default", 1);

DefaultTranspilationPasses::~DefaultTranspilationPasses() = default;

std::vector<TranspilationPass*> DefaultTranspilationPasses::passes() const
{
    return {&default_init_pass, &pre_optimization_pass, &default_layout_pass, &default_routing_pass,
            &post_optimization_pass};
}

std::vector<TranspilationPass*> default_pass_list()
{
    const DefaultTranspilationPasses defaults;
    return defaults.passes();
}

} // namespace Tavrin3

// The default pipeline: the process-wide pass objects, built once at load and
// destroyed at exit in reverse order, and the pass list handed to transpile.
//
// default_pass_list gives InitPass "default", OptimizationPass "pre", LayoutPass
// "default", RoutingPass "default" and OptimizationPass "post", in this order. The
// lists hold plain pointers to the shared objects and own nothing. Concurrent
// transpile calls may share them: the passes keep no state between runs.
#pragma once
#include <vector>

#include "Transpiler/BasicTranslationPass.h"
#include "Transpiler/InitPass.h"
#include "Transpiler/LayoutPass.h"
#include "Transpiler/OptimizationPass.h"
#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

// Built in this order (one translation unit): the initialisation, layout, routing
// and translation passes, the two optimisation passes, then the scheduling pass.
// The translation and scheduling passes are in no list.
extern InitPass default_init_pass;
extern LayoutPass default_layout_pass;
extern RoutingPass default_routing_pass;
extern BasicTranslationPass default_translation_pass;
extern OptimizationPass pre_optimization_pass;
extern OptimizationPass post_optimization_pass;
extern SchedulingPass default_scheduling_pass;

class DefaultTranspilationPasses {
public:
    virtual ~DefaultTranspilationPasses();
    // The five passes of the default pipeline, in order; a new vector each call.
    std::vector<TranspilationPass*> passes() const;
};

std::vector<TranspilationPass*> default_pass_list();

} // namespace Tavrin3

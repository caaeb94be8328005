// NoiseCircuit: the walker that rewrites a program with the errors of a noise
// model. Each gate is copied and followed by the errors listed for it; every
// measurement gets the model's read-out table.
#pragma once

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QProgProcessor.h"

namespace Tavrin3 {

class NoiseCircuit : public QProgProcessor {
public:
    QProg prog;             // the rewritten program
    NoiseModel noise_model; // the model of the current rewrite

    // The process-wide walker (built on first use). It is rewritten by every
    // noisy shot and holds no lock: noisy runs must not overlap.
    static NoiseCircuit& instance();

    // Rewrites the program with the model; returns the instance's `prog`.
    QProg& add_noise(const QProg& program, const NoiseModel& model);

    void process_gate(const QGate& gate) override;
    void process_measure(const QMeasure& measure) override;
};

} // namespace Tavrin3

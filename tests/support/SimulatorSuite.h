#pragma once
// A test suite whose tests share one gateway simulator: started before the suite's first test,
// stopped after its last (its scripts and requests are the tests' own to clear).

#include <gtest/gtest.h>

#include "gateway-sim/Simulator.h"

namespace test_support {

class SimulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new gateway_sim::Simulator();
        sim_->start();
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }

    static inline gateway_sim::Simulator* sim_ = nullptr;
};

}  // namespace test_support

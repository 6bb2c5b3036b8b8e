#pragma once
// A plug-in instance in the test host (48 kHz, 256-sample blocks, active), built after
// its content folder holds a "Midi Programs" bank of four presets, p0 to p3, told apart
// by their swing: the core scans the bank when it is built.

#include "support/KvContentFolder.h"
#include "support/KvInProcessFixture.h"

#include <gtest/gtest.h>

#include <string>

class KvProgramBankFixture : public KvInProcessTest
{
protected:
    /// The swing of program p.
    static constexpr float kSwings[4] = {0.1f, 0.2f, 0.3f, 0.4f};

    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            folder.writePreset("Presets/Midi Programs/p" + std::to_string(i) + ".kvpt", kSwings[i]);
        ASSERT_NO_FATAL_FAILURE(createInstance());
        ASSERT_TRUE(host->setup(48000.0, 256));
        ASSERT_TRUE(host->setActive(true));
    }
    KvUniClient* core() const { return component()->getCore(); }

    KvContentFolder folder;
};

#include "ae/SuiteHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// A basic suite offering one world suite; it counts acquisitions per name to prove pairing.
struct FakeBasic {
    static inline std::set<std::string> offered;
    static inline std::map<std::string, int> balance;
    static inline PF_WorldSuite2 world{};
    static inline PF_HandleSuite2 handles{};

    static PF_Err acquire(const char* name, A_long, const void** suite)
    {
        *suite = nullptr;
        if (!offered.contains(name)) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        ++balance[name];
        *suite = std::string(name) == kPFWorldSuite ? static_cast<const void*>(&world) : &handles;
        return PF_Err_NONE;
    }
    static PF_Err release(const char* name, A_long)
    {
        --balance[name];
        return PF_Err_NONE;
    }
    static inline const PF_BasicSuite suite{&acquire, &release};
};

class SuiteHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeBasic::offered = {kPFWorldSuite, kPFHandleSuite};
        FakeBasic::balance.clear();
        inData.pica_basicP = &FakeBasic::suite;
    }
    PF_InData inData{};
};

TEST_F(SuiteHandlerTest, HandlerAcquiresOnceAndReleasesEverything)
{
    {
        ae::SuiteHandler suites(&FakeBasic::suite);
        EXPECT_EQ(suites.WorldSuite2(), &FakeBasic::world);
        EXPECT_EQ(suites.WorldSuite2(), &FakeBasic::world);
        EXPECT_EQ(FakeBasic::balance[kPFWorldSuite], 1);
    }
    EXPECT_EQ(FakeBasic::balance[kPFWorldSuite], 0);
}

TEST_F(SuiteHandlerTest, HandlerThrowsBadCallbackParamForMissingSuites)
{
    ae::SuiteHandler suites(&FakeBasic::suite);
    try {
        suites.Iterate8Suite1();
        FAIL() << "no throw";
    } catch (PF_Err err) {
        EXPECT_EQ(err, 516);
    }
    ae::SuiteHandler noBasic(nullptr);
    EXPECT_THROW(noBasic.WorldSuite2(), PF_Err);
}

TEST_F(SuiteHandlerTest, ScopedSuiteReportsMissingSuiteWithMessageAnd13)
{
    PF_OutData outData{};
    outData.out_flags = PF_OutFlag_PIX_INDEPENDENT;
    try {
        ae::ScopedSuite<PF_GPUDeviceSuite1> gpu(&inData, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, &outData);
        FAIL() << "no throw";
    } catch (PF_Err err) {
        EXPECT_EQ(err, 13);
    }
    EXPECT_EQ(outData.out_flags, PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_STREQ(outData.return_msg, "Not able to acquire AEFX Suite.");

    // Without out_data only the code reports the failure.
    EXPECT_THROW(ae::ScopedSuite<PF_GPUDeviceSuite1>(&inData, kPFGPUDeviceSuite, 1), PF_Err);
}

TEST_F(SuiteHandlerTest, ScopedSuiteReleasesOnScopeExit)
{
    {
        ae::ScopedSuite<PF_HandleSuite2> handles(&inData, kPFHandleSuite, kPFHandleSuiteVersion2);
        EXPECT_EQ(&handles.get(), &FakeBasic::handles);
        EXPECT_EQ(FakeBasic::balance[kPFHandleSuite], 1);
    }
    EXPECT_EQ(FakeBasic::balance[kPFHandleSuite], 0);
}

TEST(AEConstants, PackingMatchesTheHostContract)
{
    EXPECT_EQ(PF_Version(3, 1, 1, PF_Stage_RELEASE, 1), 0x188E01u);
    EXPECT_EQ(PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING | PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                  PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI,
              0x6008450);
    EXPECT_EQ(PF_OutFlag2_REVEALS_ZERO_ALPHA | PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                  PF_OutFlag2_SUPPORTS_GET_FLATTENED_SEQUENCE_DATA | PF_OutFlag2_SUPPORTS_THREADED_RENDERING,
              0x8801480);
    EXPECT_EQ(PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, 0x2000000);
    // First character in the lowest byte.
    EXPECT_EQ(PF_PixelFormat_BGRA32, 0x61726762u);
    EXPECT_EQ(PF_FourCharCode("PrMr"), 0x724D7250u);
}

}  // namespace

/*
 * Runs a probe filter through the function table that PrGPUFilterModule fills, checking which
 * filters stay attached to their instance, how calls are forwarded and that exceptions come back
 * as error codes. The node id must be in the instance before CreateInstance, because the probe
 * copies it while initialising and acts on that copy. A shared count of live probes shows when the
 * object is deleted. The last test pins constants and the PrParam builders.
 */
#include <pr/PrGPUFilterModule.h>
#include <pr/PrParamValues.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A filter whose behaviour the test steers through the node id of its instance.
enum Node : csSDK_int32 { kAccept = 1, kRefuse = 2, kThrowOnInit = 3, kThrowOnRender = 4 };

int g_alive = 0;

// Counts live filters; a member, so that the filter keeps an implicit default constructor and
// `new T()` zero-fills its plain members first.
struct AliveCount {
    AliveCount() { ++g_alive; }
    ~AliveCount() { --g_alive; }
};

class ProbeFilter : public PrGPUFilterBase {
public:

    prSuiteError Initialize(PrGPUFilterInstance* instance) override
    {
        EXPECT_EQ(m_node, 0) << "created value-initialised";
        m_node = instance->inNodeID;
        // Thrown while the module's unique_ptr still owns the filter, so unwinding deletes it
        // before suiteError_Fail is returned.
        if (m_node == kThrowOnInit) throw std::runtime_error("init");
        return m_node == kRefuse ? suiteError_Fail : suiteError_NoError;
    }

    prSuiteError Render(const PrGPUFilterRenderParams*, const PPixHand*, csSDK_size_t count,
                        PPixHand*) override
    {
        if (m_node == kThrowOnRender) throw std::runtime_error("render");
        // Hands the frame count back as the result, which lets a test see that the argument
        // arrived: 3 frames answer 3.
        return static_cast<prSuiteError>(count);
    }

private:
    AliveCount m_count;
    // Has no initialiser because the check in Initialize relies on the module's `new T()` zeroing
    // it; an initialiser here would hide a change to `new T`.
    csSDK_int32 m_node;
};

using Module = PrGPUFilterModule<ProbeFilter>;

}  // namespace

TEST(PrGPUFilterModule, CreateKeepsAcceptedFiltersAndDeletesRefusedOnes)
{
    PrGPUFilter filter{};
    Module::fill(filter);
    struct Case {
        csSDK_int32 node;
        prSuiteError expected;
        bool kept;
    };
    const Case cases[] = {
        {kAccept, suiteError_NoError, true},
        {kRefuse, suiteError_Fail, false},
        {kThrowOnInit, suiteError_Fail, false},
    };
    for (const Case& c : cases) {
        PrGPUFilterInstance instance{};
        instance.inNodeID = c.node;
        EXPECT_EQ(filter.CreateInstance(&instance), c.expected) << c.node;
        EXPECT_EQ(instance.ioPrivatePluginData != nullptr, c.kept) << c.node;
        EXPECT_EQ(g_alive, c.kept ? 1 : 0) << c.node;
        // In the two refused cases the pointer is null, so this also checks that disposing an
        // instance without a filter succeeds and leaves the count at 0.
        EXPECT_EQ(filter.DisposeInstance(&instance), suiteError_NoError);
        EXPECT_EQ(instance.ioPrivatePluginData, nullptr);
        EXPECT_EQ(g_alive, 0);
    }
    EXPECT_EQ(filter.CreateInstance(nullptr), suiteError_InvalidParms);
}

TEST(PrGPUFilterModule, ForwardsToTheFilterAndContainsItsExceptions)
{
    PrGPUFilter filter{};
    Module::fill(filter);
    PrGPUFilterInstance instance{};
    instance.inNodeID = kAccept;
    ASSERT_EQ(filter.CreateInstance(&instance), suiteError_NoError);

    PrGPUFilterRenderParams params{};
    csSDK_int32 query = 0;
    PrGPUFilterFrameDependency dependency{};
    // The probe overrides neither this function nor Precompute, so the base class defaults answer.
    EXPECT_EQ(filter.GetFrameDependencies(&instance, &params, &query, &dependency),
              suiteError_NotImplemented);
    EXPECT_EQ(filter.Precompute(&instance, &params, 0, nullptr), suiteError_NotImplemented);
    PPixHand out = nullptr;
    EXPECT_EQ(filter.Render(&instance, &params, nullptr, 3, &out), 3) << "forwarded with its count";
    filter.DisposeInstance(&instance);

    // A new node id takes effect only through a new filter, since the old one kept its own copy;
    // the instance can be reused once it has been disposed.
    instance.inNodeID = kThrowOnRender;
    ASSERT_EQ(filter.CreateInstance(&instance), suiteError_NoError);
    EXPECT_EQ(filter.Render(&instance, &params, nullptr, 1, &out), suiteError_Fail);
    filter.DisposeInstance(&instance);

    // Never passed to CreateInstance, so its private data is null and the module answers before
    // reaching a filter.
    PrGPUFilterInstance empty{};
    EXPECT_EQ(filter.Render(&empty, &params, nullptr, 1, &out), suiteError_InvalidParms);
    EXPECT_EQ(filter.Precompute(&empty, &params, 0, nullptr), suiteError_InvalidParms);
}

TEST(PrGPUFilterTypes, ContractValues)
{
    EXPECT_EQ(PrPixelFormat_GPU_BGRA_4444_32f, 0x41444340u);
    EXPECT_EQ(PrPixelFormat_Invalid, 0x66646162u) << "'badf', first character lowest";
    EXPECT_NE(PrPixelFormat_GPU_BGRA_4444_16f, PrPixelFormat_GPU_BGRA_4444_32f);
    EXPECT_EQ(static_cast<std::uint32_t>(suiteError_Fail), 0x80000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(suiteError_InvalidParms), 0x80000001u);
    EXPECT_EQ(static_cast<std::uint32_t>(suiteError_NotImplemented), 0x80000004u);
    EXPECT_EQ(PrGPUDeviceFramework_Metal, 2);
    EXPECT_STREQ(PrSuiteErrorName(suiteError_NotImplemented), "suiteError_NotImplemented");

    const PrParam f = PrParamFloat64(37.5);
    EXPECT_EQ(f.mType, kPrParamType_Float64);
    EXPECT_EQ(f.mFloat64, 37.5);
    EXPECT_EQ(PrParamInt32(-2).mInt32, -2);
    EXPECT_EQ(PrParamBool(true).mBool, 1);
}

/*
 * Both ways of getting a suite go through tryAcquire, which turns each kind of failure into a null
 * pointer; its callers turn that null into their own thrown PF_Err. SuiteHandler caches tables by
 * slot and releases them by the same slot, so name and version match. The scoped functions keep no
 * state, so their caller must pass the same name and version to both.
 */
#include "ae/SuiteHandler.h"

#include <cstring>

namespace ae {

namespace {

// The table of these must keep the order of the Slot enum: a slot indexes both it and m_suites,
// and the accessors cast by slot.
struct SuiteId {
    const char* name;
    A_long version;
};

// Indexed by SuiteHandler's slots.
constexpr SuiteId kHandlerSuites[] = {
    {kPFWorldSuite, kPFWorldSuiteVersion2},
    {kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2},
};

const void* tryAcquire(const PF_BasicSuite* basic, const char* name, A_long version)
{
    if (basic == nullptr || basic->AcquireSuite == nullptr) {
        return nullptr;
    }
    const void* suite = nullptr;
    if (basic->AcquireSuite(name, version, &suite) != PF_Err_NONE) {
        return nullptr;
    }
    return suite;
}

}  // namespace

SuiteHandler::~SuiteHandler()
{
    for (int slot = 0; slot < SlotCount; ++slot) {
        // A filled slot implies a non-null m_basic, since tryAcquire yields null without one.
        if (m_suites[slot] != nullptr && m_basic->ReleaseSuite != nullptr) {
            m_basic->ReleaseSuite(kHandlerSuites[slot].name, kHandlerSuites[slot].version);
        }
    }
}

const void* SuiteHandler::acquire(Slot slot)
{
    // A failed slot stays null, so a later call asks the host again.
    if (m_suites[slot] == nullptr) {
        m_suites[slot] = tryAcquire(m_basic, kHandlerSuites[slot].name, kHandlerSuites[slot].version);
        if (m_suites[slot] == nullptr) {
            throw PF_Err{PF_Err_BAD_CALLBACK_PARAM};
        }
    }
    return m_suites[slot];
}

const PF_WorldSuite2* SuiteHandler::WorldSuite2()
{
    return static_cast<const PF_WorldSuite2*>(acquire(World));
}

const PF_PixelFormatSuite1* SuiteHandler::PixelFormatSuite1()
{
    return static_cast<const PF_PixelFormatSuite1*>(acquire(PixelFormat));
}

const PF_Iterate8Suite1* SuiteHandler::Iterate8Suite1()
{
    return static_cast<const PF_Iterate8Suite1*>(acquire(Iterate8));
}

const PF_Iterate16Suite1* SuiteHandler::Iterate16Suite1()
{
    return static_cast<const PF_Iterate16Suite1*>(acquire(Iterate16));
}

const PF_IterateFloatSuite1* SuiteHandler::IterateFloatSuite1()
{
    return static_cast<const PF_IterateFloatSuite1*>(acquire(IterateFloat));
}

const PF_ParamUtilsSuite2* SuiteHandler::ParamUtilsSuite2()
{
    return static_cast<const PF_ParamUtilsSuite2*>(acquire(ParamUtils));
}

const void* acquireScopedSuite(const PF_InData* in_data, const char* name, A_long version, PF_OutData* out_data)
{
    const void* suite = tryAcquire(in_data != nullptr ? in_data->pica_basicP : nullptr, name, version);
    if (suite == nullptr) {
        if (out_data != nullptr) {
            out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
            static_assert(sizeof(kMissingSuiteMessage) <= sizeof(out_data->return_msg));
            // sizeof counts the terminating null, so the copied message ends itself.
            std::memcpy(out_data->return_msg, kMissingSuiteMessage, sizeof(kMissingSuiteMessage));
        }
        // Thrown while ScopedSuite is still being constructed, so its destructor never releases a
        // suite it did not get.
        throw PF_Err{A_Err_MISSING_SUITE};
    }
    return suite;
}

void releaseScopedSuite(const PF_InData* in_data, const char* name, A_long version) noexcept
{
    // Needs no null checks after a successful acquire, but in_data must outlive the ScopedSuite.
    const PF_BasicSuite* basic = in_data->pica_basicP;
    if (basic->ReleaseSuite != nullptr) {
        basic->ReleaseSuite(name, version);
    }
}

}  // namespace ae

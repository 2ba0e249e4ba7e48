#pragma once

// The two ways the effect acquires host suites. Both abort the current command by throwing a
// PF_Err, which the effect's entry point returns to the host.
//
// - SuiteHandler: acquires each suite on first use and releases everything it acquired when it
//   is destroyed. A missing suite (or no basic suite at all) throws PF_Err_BAD_CALLBACK_PARAM.
// - ScopedSuite: acquires one suite for its lifetime. A missing suite sets
//   PF_OutFlag_DISPLAY_ERROR_MESSAGE and the message kMissingSuiteMessage in out_data (when
//   given) and throws A_Err_MISSING_SUITE.

#include "ae/AE_Suites.h"

namespace ae {

inline constexpr const char kMissingSuiteMessage[] = "Not able to acquire AEFX Suite.";

class SuiteHandler {
public:
    explicit SuiteHandler(const PF_BasicSuite* basic) : m_basic(basic) {}
    ~SuiteHandler();
    SuiteHandler(const SuiteHandler&) = delete;
    SuiteHandler& operator=(const SuiteHandler&) = delete;

    const PF_WorldSuite2* WorldSuite2();
    const PF_PixelFormatSuite1* PixelFormatSuite1();
    const PF_Iterate8Suite1* Iterate8Suite1();
    const PF_Iterate16Suite1* Iterate16Suite1();
    const PF_IterateFloatSuite1* IterateFloatSuite1();
    const PF_ParamUtilsSuite2* ParamUtilsSuite2();

private:
    enum Slot { World, PixelFormat, Iterate8, Iterate16, IterateFloat, ParamUtils, SlotCount };
    const void* acquire(Slot slot);

    const PF_BasicSuite* m_basic;
    const void* m_suites[SlotCount] = {};
};

// Acquires `name`/`version` or throws as described above. Exposed for ScopedSuite.
const void* acquireScopedSuite(const PF_InData* in_data, const char* name, A_long version, PF_OutData* out_data);
void releaseScopedSuite(const PF_InData* in_data, const char* name, A_long version) noexcept;

template <class Suite>
class ScopedSuite {
public:
    ScopedSuite(const PF_InData* in_data, const char* name, A_long version, PF_OutData* out_data = nullptr)
        : m_inData(in_data), m_name(name), m_version(version),
          m_suite(static_cast<const Suite*>(acquireScopedSuite(in_data, name, version, out_data)))
    {
    }
    ~ScopedSuite() { releaseScopedSuite(m_inData, m_name, m_version); }
    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    const Suite* operator->() const { return m_suite; }
    const Suite& get() const { return *m_suite; }

private:
    const PF_InData* m_inData;
    const char* m_name;
    A_long m_version;
    const Suite* m_suite;
};

}  // namespace ae

#pragma once

// The effect's entry point for the first video host (and the second one's compatibility layer):
// command dispatch and global setup.

#include "ae/AE_Effect.h"

#include <tintwell/Version.h>

#define TW_BUNDLE_EXPORT __attribute__((visibility("default")))

// Runs one host command. Writes the line "PluginMain" to standard output first. Every failure is
// returned as a host error code: a PF_Err thrown inside the command is returned as it is, any
// other exception as PF_Err_INTERNAL_STRUCT_DAMAGED.
extern "C" TW_BUNDLE_EXPORT PF_Err PluginMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                              PF_ParamDef* params[], PF_LayerDef* output, void* extra);

namespace tw {

inline constexpr const char kEffectName[] = "Tintwell";
inline constexpr const char kEffectDescription[] = "Advanced look development and colour management";
inline constexpr const char kDesignerCredit[] = "Pellmoor Labs";
inline constexpr const char kRightsNotice[] = "Copyright (c) 2024 Pellmoor Labs. All rights reserved.";
inline constexpr const char kWebAddress[] = "https://tintwell.pellmoor.example";
inline constexpr const char kVersionString[] = TINTWELL_VERSION;
inline constexpr int kMajorVersion = TINTWELL_VERSION_MAJOR;
inline constexpr int kMinorVersion = TINTWELL_VERSION_MINOR;
inline constexpr A_u_long kPackedVersion =
    PF_Version(TINTWELL_VERSION_MAJOR, TINTWELL_VERSION_MINOR, TINTWELL_VERSION_PATCH, PF_Stage_RELEASE, 1);

inline constexpr PF_OutFlags kOutFlags = PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING | PF_OutFlag_USE_OUTPUT_EXTENT |
                                         PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_CUSTOM_UI |
                                         PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr PF_OutFlags2 kOutFlags2 = PF_OutFlag2_REVEALS_ZERO_ALPHA | PF_OutFlag2_SUPPORTS_SMART_RENDER |
                                           PF_OutFlag2_FLOAT_COLOR_AWARE |
                                           PF_OutFlag2_SUPPORTS_GET_FLATTENED_SEQUENCE_DATA |
                                           PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kOutFlags == 0x6008450);
static_assert(kOutFlags2 == 0x8801480);

// True when the calling host is the second video host ('PrMr').
inline bool isPremiere(const PF_InData* in_data)
{
    return in_data->appl_id == PF_ApplId_PREMIERE;
}

}  // namespace tw

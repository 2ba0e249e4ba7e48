#pragma once

// Per-instance data kept by the host (sequence data): one text, live or flat.
//
// Live form (a handle of sizeof(SequenceRecord) bytes): byte 0 is 0, followed by the owned text
// pointer. Flat form (a handle of strlen(text) + 2 bytes): byte 0 is 1, then the text, then 0.
// Byte 0 tells the forms apart.

#include <cstdint>

#include "ae/AE_Effect.h"

struct SequenceRecord {
    std::uint8_t flattened;  // 0: live
    char* text;              // zero-terminated, owned, from new[]
};

PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err SequenceFlatten(PF_InData* in_data, PF_OutData* out_data);
PF_Err GetFlattenedSequenceData(PF_InData* in_data, PF_OutData* out_data);
PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data);

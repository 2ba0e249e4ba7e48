/*
 * Builds PrParam records by value-initialising the record, setting its type tag and writing the
 * union member that belongs to the tag, and maps suite error codes to names held in string
 * literals.
 */
#include "pr/PrParamValues.h"

#include <cstddef>

// The value field follows the 32-bit type field; readers rely on the union starting at offset 8.
static_assert(offsetof(PrParam, mFloat64) == 8);
// Also checked at compile time, so a changed rectangle size stops the build.
static_assert(sizeof(prRect) == 8);

PrParam PrParamFloat64(double value)
{
    PrParam p{};
    p.mType = kPrParamType_Float64;
    p.mFloat64 = value;
    return p;
}

PrParam PrParamInt32(csSDK_int32 value)
{
    PrParam p{};
    p.mType = kPrParamType_Int32;
    p.mInt32 = value;
    return p;
}

PrParam PrParamBool(bool value)
{
    PrParam p{};
    p.mType = kPrParamType_Bool;
    p.mBool = value ? 1 : 0;
    return p;
}

const char* PrSuiteErrorName(prSuiteError error)
{
    switch (error) {
    case suiteError_NoError: return "suiteError_NoError";
    case suiteError_Fail: return "suiteError_Fail";
    case suiteError_InvalidParms: return "suiteError_InvalidParms";
    case suiteError_OutOfMemory: return "suiteError_OutOfMemory";
    case suiteError_NotImplemented: return "suiteError_NotImplemented";
    case suiteError_SuiteUnavailable: return "suiteError_SuiteUnavailable";
    // Codes without a case end here, so the result is never null.
    default: return "unknown suite error";
    }
}

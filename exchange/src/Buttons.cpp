/*
 * Maps a button index to one exchange action and runs it inside a single try block, so that a
 * failure's text reaches the host's message buffer before the exception travels on to the caller.
 * The exports start from a record filled by the caller's reader; the import starts from a default
 * record and hands it to the host's parameters once a document has been read.
 */
#include "exchange/Buttons.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "desktop/Desktop.h"
#include "exchange/LookExchange.h"
#include "lutlib/ParamLayout.h"

namespace exchange {

namespace {

PluginParams loadRecord(PF_InData* in_data, const ParamsLoader& loadParams)
{
    if (!loadParams)
        throw std::invalid_argument("no parameter reader for the button");
    PluginParams record;
    loadParams(in_data, record);
    return record;
}

// Shows the reason in the host's error dialog; the caller's guard still returns the error code.
void reportFailure(PF_OutData* out_data, const char* message)
{
    if (!out_data)
        return;
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    // One byte is kept back for the terminator, so a longer message is cut to fit the host's fixed
    // buffer.
    const std::size_t length = std::min(std::strlen(message), sizeof(out_data->return_msg) - 1);
    std::memcpy(out_data->return_msg, message, length);
    out_data->return_msg[length] = '\0';
}

}  // namespace

bool handleButton(PF_ParamIndex index, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                  const ParamsLoader& loadParams)
{
    try {
        switch (index) {
        case tw::kParamExport33:
            SaveLUT(in_data, 33, loadParams);
            return true;
        case tw::kParamExport65:
            SaveLUT(in_data, 65, loadParams);
            return true;
        case tw::kParamExportD01:
            exportD01(loadRecord(in_data, loadParams));
            return true;
        case tw::kParamImportD01: {
            PluginParams record;
            // A cancelled panel skips the write-back, yet the button still counts as handled.
            if (importD01(record))
                writeImportedParams(params, record);
            return true;
        }
        case tw::kParamGetHelp:
            openHelpPage();
            return true;
        default:
            return false;
        }
    } catch (const std::exception& e) {
        reportFailure(out_data, e.what());
        // A bare throw keeps the exception's own type for the caller's guard.
        throw;
    }
}

void openHelpPage()
{
    if (!desktop::current()->openURL(kHelpAddress))
        throw std::runtime_error(std::string("Could not open the help page ") + kHelpAddress);
}

}  // namespace exchange

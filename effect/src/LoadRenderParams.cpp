/*
 * Loads one instance's parameters at the current time for the first video host. LoadRenderParams
 * checks out the indices readPluginParams reads, passes them on through an adapter over the local
 * array, and checks each one in again.
 */
#include "effect/LoadRenderParams.h"

#include "lutlib/ParamLayout.h"
#include "pipeline/ReadParams.h"

using namespace tw;

namespace {

// The 66 entries declared for paramsToCheckout must match kParamReads, or the file does not
// compile.
constexpr std::array<int, kParamReads.size()> checkoutOrder()
{
    std::array<int, kParamReads.size()> indices{};
    for (std::size_t i = 0; i < kParamReads.size(); ++i)
        indices[i] = kParamReads[i].index;
    return indices;
}

}  // namespace

// What readPluginParams reads, in its order.
const std::array<int, 66> paramsToCheckout = checkoutOrder();

namespace {

// The checked-out definitions, indexed by parameter index.
class CheckedOutParams final : public ParamValues {
public:
    // Keeps a reference, not a copy: the array must outlive the adapter.
    explicit CheckedOutParams(const PF_ParamDef (&defs)[kParamCount]) : m_defs(defs) {}

    double floatSlider(ParamIndex index) const override { return m_defs[index].u.fs_d.value; }
    int intSlider(ParamIndex index) const override { return m_defs[index].u.sd.value; }
    bool checkbox(ParamIndex index) const override { return m_defs[index].u.bd.value != 0; }
    int popup(ParamIndex index) const override { return m_defs[index].u.pd.value; }

private:
    const PF_ParamDef (&m_defs)[kParamCount];
};

}  // namespace

void LoadRenderParams(PF_InData* in_data, PluginParams& record)
{
    // Indexed by parameter index, so slots not checked out stay zero.
    PF_ParamDef defs[kParamCount] = {};
    for (const int index : paramsToCheckout) {
        PF_CHECKOUT_PARAM(in_data, index, in_data->current_time, in_data->time_step, in_data->time_scale,
                          &defs[index]);
    }

    readPluginParams(CheckedOutParams(defs), kAfterEffectsNumbering, record);

    // Check in only after the read, which uses these definitions directly.
    for (const int index : paramsToCheckout) {
        PF_CHECKIN_PARAM(in_data, &defs[index]);
    }
}

#pragma once

// The one reading of the effect's parameters into a PluginParams record, shared by the readers of
// both hosts: LoadRenderParams (the first host's checkout) and the second host's GPU filter.

#include "lutlib/ParamLayout.h"
#include "pipeline/PluginParams.h"

// One host's parameter values at one time, addressed by the first host's index (the host's own
// index is tw::hostIndex).
class ParamValues {
public:
    virtual ~ParamValues() = default;
    virtual double floatSlider(tw::ParamIndex index) const = 0;
    virtual int intSlider(tw::ParamIndex index) const = 0;
    virtual bool checkbox(tw::ParamIndex index) const = 0;
    // The choice in the host's numbering (`host.firstChoice` is the first one).
    virtual int popup(tw::ParamIndex index) const = 0;
};

// Fills `record` from `values`, reading each of its 66 parameters once: the controls (gamut
// limits as percentages / 100 in double, then float; bypass checkboxes as negated enabled flags),
// then the library popups as zero-based positions resolved with lutIndex2lutInfo. A popup on its
// header or separator leaves that stage's strings as they were.
void readPluginParams(const ParamValues& values, tw::HostNumbering host, PluginParams& record);

// The frei0r entry points (frei0r API 1.2). Nothing thrown crosses them: a frei0r host has no
// error channel beyond a null instance, so problems are reported on standard error.

#include "Report.h"
#include "frei0rmodule/Catalog.h"
#include "frei0rmodule/Instance.h"

// The header declares the entry points without C linkage.
extern "C" {
#include <frei0r.h>
}

#include <exception>
#include <string>

// C linkage keeps each name unmangled and default visibility exports it, so that a host can look
// the entry points up by name in the loaded module.
#define TW_F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tintwell::frei0r::Catalog;
using tintwell::frei0r::Instance;

// Called from catch blocks, so it must not throw itself: building the string or reporting it can
// fail, and such a second failure is dropped.
void reportFailure(const char* what)
{
    try {
        tintwell::frei0r::report(std::string(what));
    } catch (...) {
    }
}

} // namespace

TW_F0R_EXPORT int f0r_init()
{
    // The result is not used here; asking for the catalog now means that a failure to build it is
    // reported at load.
    try {
        Catalog::get();
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
    // Even without a bundle the module works: it passes frames through and says why.
    return 1;
}

TW_F0R_EXPORT void f0r_deinit()
{
    // The catalog and the bundle stay for the process, as both modules stay loaded.
}

TW_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info)
{
    if (info == nullptr)
        return;
    // These four fields do not depend on the catalog and are set first, so they hold even when the
    // catalog fails below.
    info->name = "tintwell";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    try {
        const Catalog& catalog = Catalog::get();
        // The host receives bare pointers into the catalog's strings, which stay valid because the
        // catalog is kept for the process.
        info->author = catalog.author().c_str();
        info->explanation = catalog.explanation().c_str();
        info->major_version = catalog.majorVersion();
        info->minor_version = catalog.minorVersion();
        info->num_params = static_cast<int>(catalog.params().size());
    } catch (const std::exception& e) {
        reportFailure(e.what());
        // The strings stay valid C strings, and a count of 0 tells the host that there are no
        // parameters to ask for.
        info->author = info->explanation = "";
        info->major_version = info->minor_version = info->num_params = 0;
    }
}

TW_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index)
{
    if (info == nullptr)
        return;
    try {
        const auto& params = Catalog::get().params();
        // With n parameters the valid indexes are 0 to n - 1; for any other, info is left as the
        // host passed it.
        if (index < 0 || index >= static_cast<int>(params.size()))
            return;
        const auto& param = params[static_cast<std::size_t>(index)];
        info->name = param.name.c_str();
        info->type = param.type;
        info->explanation = param.explanation.c_str();
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
}

TW_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    try {
        // The host owns the instance from here on and gives it back through f0r_destruct.
        return new Instance(Catalog::get(), width, height, tintwell::frei0r::moduleOptions());
    } catch (const std::exception& e) {
        reportFailure(e.what());
        return nullptr;
    }
}

TW_F0R_EXPORT void f0r_destruct(f0r_instance_t instance)
{
    // The handle is untyped, so the cast is what makes the destructor run; deleting null does
    // nothing.
    delete static_cast<Instance*>(instance);
}

TW_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (instance == nullptr)
        return;
    try {
        static_cast<Instance*>(instance)->setParam(index, param);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
}

TW_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index)
{
    if (instance == nullptr)
        return;
    try {
        static_cast<const Instance*>(instance)->getParam(index, param);
    } catch (const std::exception& e) {
        reportFailure(e.what());
    }
}

TW_F0R_EXPORT void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe)
{
    if (instance == nullptr)
        return;
    try {
        // The time argument is not passed on. The failure text is fixed, so report(), which writes
        // each distinct line once, prints one line however many frames fail.
        static_cast<Instance*>(instance)->update(inframe, outframe);
    } catch (...) {
        reportFailure("a frame could not be graded");
    }
}

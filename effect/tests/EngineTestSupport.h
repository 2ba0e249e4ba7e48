#pragma once

// The engine interface of the built bundle, loaded as a host program loads it (dlopen, then its
// functions by name), with owners for its handles and the conversions the tests compare through.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/ParamSet.h"
#include "hosts/World.h"
#include "lutlib/ParamLayout.h"
#include "tintwell/EngineFunctions.h"

#ifndef TW_BUNDLE_PATH
#error "TW_BUNDLE_PATH names the built bundle"
#endif

namespace enginetest {

// The bundle's functions; the bundle stays loaded for the process.
inline const tintwell::EngineFunctions& engine()
{
    static const tintwell::EngineFunctions functions = [] {
        void* handle = ::dlopen(TW_BUNDLE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot load the bundle: ") + ::dlerror());
        return tintwell::findEngineFunctions(handle);
    }();
    return functions;
}

struct LibraryCloser {
    void operator()(tw_library* l) const { engine().tw_library_close(l); }
};
struct ValuesDestroyer {
    void operator()(tw_values* v) const { engine().tw_values_destroy(v); }
};
struct LookDestroyer {
    void operator()(tw_look* l) const { engine().tw_look_destroy(l); }
};
using LibraryHandle = std::unique_ptr<tw_library, LibraryCloser>;
using ValuesHandle = std::unique_ptr<tw_values, ValuesDestroyer>;
using LookHandle = std::unique_ptr<tw_look, LookDestroyer>;

inline LibraryHandle openLibrary(const std::string& root)
{
    tw_library* library = nullptr;
    const tw_status status = engine().tw_library_open(root.c_str(), &library);
    EXPECT_EQ(status, TW_OK) << engine().tw_last_error();
    return LibraryHandle(library);
}

inline ValuesHandle defaults(const tw_library* library)
{
    tw_values* values = nullptr;
    EXPECT_EQ(engine().tw_values_create(library, &values), TW_OK) << engine().tw_last_error();
    return ValuesHandle(values);
}

// The engine's values holding the host's: every value the effect reads, where it differs from the
// engine's default (a popup the host leaves at its declared 0 cannot be chosen).
inline void copyValues(const hosts::ParamSet& set, tw_values* values)
{
    for (int i = 1; i < tw::kParamCount; ++i) {
        const double wanted = set.value(i);
        const double current = engine().tw_values_get(values, i);
        if (std::isnan(current) || wanted == current)
            continue;
        EXPECT_EQ(engine().tw_values_set(values, i, wanted), TW_OK) << i << ": " << engine().tw_last_error();
    }
}

inline LookHandle prepare(const tw_values* values, tw_render_path path, int threads = 1)
{
    const tw_prepare_options options{sizeof(tw_prepare_options), path, threads};
    tw_look* look = nullptr;
    EXPECT_EQ(engine().tw_look_prepare(values, &options, &look), TW_OK) << engine().tw_last_error();
    return LookHandle(look);
}

// A float image of width x height pixels in `order`, rows `rowFloats` floats apart (4 * width
// when 0), running down in memory when `bottomUp`.
class Image {
public:
    Image(int width, int height, tw_pixel_order order, bool bottomUp = false, int rowFloats = 0)
        : m_width(width), m_height(height), m_row(rowFloats > 0 ? rowFloats : 4 * width), m_order(order),
          m_bottomUp(bottomUp), m_floats(static_cast<std::size_t>(m_row) * height)
    {
    }

    // Channel c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y), y counted from the top.
    float& at(int x, int y, int c)
    {
        const int row = m_bottomUp ? m_height - 1 - y : y;
        const int channel = c == 3 || m_order == TW_ORDER_RGBA ? c : 2 - c;
        return m_floats[static_cast<std::size_t>(row) * m_row + 4 * x + channel];
    }
    float at(int x, int y, int c) const { return const_cast<Image*>(this)->at(x, y, c); }

    tw_image view()
    {
        const int top = m_bottomUp ? m_height - 1 : 0;
        return {sizeof(tw_image), m_floats.data() + static_cast<std::size_t>(top) * m_row,
                (m_bottomUp ? -1 : 1) * static_cast<std::int64_t>(m_row) * 4, m_width, m_height, m_order};
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width, m_height, m_row;
    tw_pixel_order m_order;
    bool m_bottomUp;
    std::vector<float> m_floats;
};

}  // namespace enginetest

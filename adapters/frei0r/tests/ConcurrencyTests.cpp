// Instances of the built module on several threads at once, through the frei0r entry points as a
// host calls them: each instance grades as it does alone, also while others are constructed,
// import their looks and are destroyed. The thread-sanitizer stage runs this.

#include <frei0r.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifndef TW_FREI0R_MODULE
#error "TW_FREI0R_MODULE names the built module"
#endif

namespace {

struct Module {
    void* handle = nullptr;
    int (*init)() = nullptr;
    void (*info)(f0r_plugin_info_t*) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;
};

template <class F>
void bind(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

const Module& module()
{
    static const Module loaded = [] {
        Module m;
        m.handle = dlopen(TW_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m.handle, nullptr) << dlerror();
        if (m.handle == nullptr)
            return m;
        bind(m.handle, "f0r_init", m.init);
        bind(m.handle, "f0r_get_plugin_info", m.info);
        bind(m.handle, "f0r_construct", m.construct);
        bind(m.handle, "f0r_destruct", m.destruct);
        bind(m.handle, "f0r_set_param_value", m.set);
        bind(m.handle, "f0r_update", m.update);
        m.init();
        return m;
    }();
    return loaded;
}

// Large enough that each frame's conversions are shared out among the instance's threads (in
// bands of 2^14 pixels at least).
constexpr unsigned kWidth = 256;
constexpr unsigned kHeight = 160;

// Every channel varies over the frame, alpha included.
std::vector<std::uint32_t> testFrame()
{
    std::vector<std::uint32_t> frame(kWidth * kHeight);
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x, bytes += 4) {
            bytes[0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            bytes[1] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
            bytes[2] = static_cast<std::uint8_t>((x + y) * 3);
            bytes[3] = static_cast<std::uint8_t>(255 - x);
        }
    return frame;
}

void setText(f0r_instance_t instance, int index, const std::string& text)
{
    const char* value = text.c_str();
    module().set(instance, const_cast<char**>(&value), index);
}

struct Grade {
    std::string look;
    std::string settings;
};

f0r_instance_t open(const Grade& grade)
{
    f0r_instance_t instance = module().construct(kWidth, kHeight);
    EXPECT_NE(instance, nullptr);
    setText(instance, 0, grade.look);
    setText(instance, 1, TW_TEST_LIBRARY);
    setText(instance, 2, grade.settings);
    return instance;
}

std::vector<std::uint32_t> gradeOnce(const Grade& grade, const std::vector<std::uint32_t>& in)
{
    const f0r_instance_t instance = open(grade);
    std::vector<std::uint32_t> out(in.size());
    module().update(instance, 0.0, in.data(), out.data());
    module().destruct(instance);
    return out;
}

const Grade kWarm{TW_TEST_LOOKS "/warm-print.d01", "Saturation=0.2"};
const Grade kCool{TW_TEST_LOOKS "/cool-negative.d01", "Gain=1.1&Output Profile=sRGB"};

// Runs on the render path `path` names ("cpu" or "compute"), read by each new instance.
void gradeOnThreads(const char* path)
{
    ::setenv("TINTWELL_RENDER", path, 1);
    ASSERT_NE(module().handle, nullptr);
    const std::vector<std::uint32_t> in = testFrame();
    const std::vector<std::uint32_t> warm = gradeOnce(kWarm, in);
    const std::vector<std::uint32_t> cool = gradeOnce(kCool, in);
    ASSERT_NE(warm, cool) << "the two looks must differ for the test to tell them apart";
    ASSERT_NE(warm, in);

    constexpr int kFrames = 6;
    std::atomic<int> mismatches{0};
    std::atomic<bool> rendering{true};
    const auto track = [&](const Grade& grade, const std::vector<std::uint32_t>& expected) {
        const f0r_instance_t instance = open(grade);
        std::vector<std::uint32_t> out(in.size());
        for (int frame = 0; frame < kFrames; ++frame) {
            module().update(instance, frame / 25.0, in.data(), out.data());
            if (out != expected)
                ++mismatches;
        }
        module().destruct(instance);
    };
    // Instances come and go, each importing its look, while the two tracks render.
    const auto churn = [&] {
        while (rendering.load()) {
            const f0r_instance_t instance = open(kCool);
            std::vector<std::uint32_t> out(in.size());
            module().update(instance, 0.0, in.data(), out.data());
            if (out != cool)
                ++mismatches;
            module().destruct(instance);
        }
    };
    std::thread churner(churn);
    {
        std::thread first(track, kWarm, warm);
        std::thread second(track, kCool, cool);
        first.join();
        second.join();
    }
    rendering = false;
    churner.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Frei0rConcurrency, InstancesOnThreadsGradeAsAloneOnTheComputePath)
{
    gradeOnThreads("compute");
}

TEST(Frei0rConcurrency, InstancesOnThreadsGradeAsAloneOnTheCpu)
{
    gradeOnThreads("cpu");
}

} // namespace

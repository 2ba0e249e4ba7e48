#pragma once

// The host's suites, fetched once at load: the property, parameter and image-effect suites are
// required; the multithread and message suites are used when the host offers them.

#include <ofx/OpenFX.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tintwell::ofx {

struct Suites {
    OfxHost* host = nullptr;
    const OfxPropertySuiteV1* props = nullptr;
    const OfxParameterSuiteV1* params = nullptr;
    const OfxImageEffectSuiteV1* effects = nullptr;
    const OfxMultiThreadSuiteV1* threads = nullptr;
    const OfxMessageSuiteV2* messages = nullptr;
    const OfxMessageSuiteV1* messagesV1 = nullptr;
};

Suites& suites();

// The persistent error message of `effect` (a message on hosts without persistent ones); an
// empty text clears it.
void showProblem(OfxImageEffectHandle effect, const std::string& text);

// Calls body(first, end) for bands of [0, count) on up to `threads` of the host's threads, the
// calling one alone when the host has no multithread suite.
template <class Body>
void inBands(int count, unsigned int threads, const Body& body);

} // namespace tintwell::ofx

namespace tintwell::ofx {

namespace detail {
template <class Body>
void band(unsigned int index, unsigned int total, void* argument)
{
    const auto* context = static_cast<std::pair<int, const Body*>*>(argument);
    const int count = context->first;
    const int first = static_cast<int>(static_cast<long>(count) * index / total);
    const int end = static_cast<int>(static_cast<long>(count) * (index + 1) / total);
    (*context->second)(first, end);
}
} // namespace detail

template <class Body>
void inBands(int count, unsigned int wanted, const Body& body)
{
    unsigned int cpus = 1;
    const OfxMultiThreadSuiteV1* threads = suites().threads;
    if (threads == nullptr || threads->multiThreadNumCPUs(&cpus) != kOfxStatOK)
        cpus = 1;
    cpus = std::min(cpus, wanted);
    if (cpus <= 1 || count < 64) {
        body(0, count);
        return;
    }
    std::pair<int, const Body*> context{count, &body};
    if (threads->multiThread(&detail::band<Body>, cpus, &context) != kOfxStatOK)
        body(0, count);
}

} // namespace tintwell::ofx

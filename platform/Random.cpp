#include "platform/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace folio {

namespace {

struct SeededGenerator {
    std::mutex mutex;
    std::mt19937 engine{0};  // a fixed seed until Randomize, as the run-time generator has
};

SeededGenerator& Generator() {
    static SeededGenerator generator;
    return generator;
}

}  // namespace

void Randomize() {
    auto& g = Generator();
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::lock_guard<std::mutex> guard(g.mutex);
    g.engine.seed(static_cast<std::mt19937::result_type>(now ^ (now >> 32)));
}

std::uint32_t Random(std::uint32_t range) {
    auto& g = Generator();
    std::lock_guard<std::mutex> guard(g.mutex);
    // Scaling a 32-bit draw keeps the result below range without a modulo bias worth noting.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g.engine()) * range) >> 32);
}

}  // namespace folio

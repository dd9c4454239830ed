// Time to answer the largest script, "/chat" and "/404" from the embedded page store, and the size
// of the store against the page set it holds. Prints the figures; asserts nothing.
#include "main/policy.h"
#include "pages/brotli.h"
#include "pages/page_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace orvell::pages;

namespace {

struct Timing {
    double median_us;
    double p99_us;
    std::size_t body_bytes;
};

// Runs a tenth of the iterations untimed as warm-up, keeping the body size from the last of them.
// It then times each request alone, sorts the samples and reads the median and 99th percentile
// from the sorted list.
Timing measure(const PageSet& set, const Policy& policy, const std::string& path, int iterations)
{
    std::size_t body = 0;
    // With the default 2000 iterations this is 200 untimed calls. main raises any count below 100
    // to 100, so at least 10 warm-up calls run and body is always filled in.
    for (int i = 0; i < iterations / 10; ++i)
        body = respond(set, path, policy, "orvell://app").body.size();
    std::vector<double> samples;
    samples.reserve(iterations);
    for (int i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        Response r = respond(set, path, policy, "orvell://app");
        auto end = std::chrono::steady_clock::now();
        // A non-200 answer would time an error page instead of the page asked for, so the run
        // stops with the status and body.
        if (r.status != 200) {
            std::fprintf(stderr, "%s answered %d: %s\n", path.c_str(), r.status, r.body.c_str());
            std::exit(1);
        }
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    // Picks index q times the sample count, clamped to the last index. With 2000 samples, 0.5
    // reads index 1000 and 0.99 reads index 1980.
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
    return {at(0.5), at(0.99), body};
}

} // namespace

int main(int argc, char** argv)
{
    // A missing argument gives 2000. A non-numeric one gives atoi's 0, which becomes 100.
    int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    const PageSet& set = embedded_page_set();
    const Policy policy = orvell::config::configured_policy();

    std::string largest_script;
    std::size_t largest_size = 0, raw_all = 0, raw_distinct = 0, compressed = 0;
    // Keys whose entries point at the same stored bytes count once toward the distinct and
    // compressed sizes. They are matched by data pointer, not by comparing contents.
    std::set<const std::uint8_t*> seen;
    for (const Entry& e : set.entries) {
        std::size_t size = brotli_decompress(e.data).size();
        raw_all += size;
        if (seen.insert(e.data.data()).second) {
            raw_distinct += size;
            compressed += e.data.size();
        }
        // Compares decompressed sizes. When two scripts tie, the first one seen is kept.
        if (e.key.ends_with(".js") && size > largest_size) {
            largest_size = size;
            largest_script = std::string(e.key);
        }
    }

    std::printf("page store: %zu keys, %zu distinct contents\n", set.entries.size(), seen.size());
    std::printf("  raw size, every key        %10zu bytes\n", raw_all);
    std::printf("  raw size, distinct files   %10zu bytes\n", raw_distinct);
    // max with 1 keeps the division defined when the store is empty or every entry decompresses to
    // nothing.
    std::printf("  compressed (stored)        %10zu bytes = %.1f%% of the distinct files, %.1f%% of all keys\n",
                compressed, 100.0 * compressed / std::max<std::size_t>(raw_distinct, 1),
                100.0 * compressed / std::max<std::size_t>(raw_all, 1));

    std::vector<std::string> paths;
    // Skipped when the store holds no ".js" key, so only "/chat" and "/404" are timed.
    if (!largest_script.empty())
        paths.push_back(largest_script);
    paths.push_back("/chat");
    paths.push_back("/404");
    std::printf("time to answer (%d requests each):\n", iterations);
    for (const auto& path : paths) {
        Timing t = measure(set, policy, path, iterations);
        std::printf("  %-34s %8zu bytes  median %8.1f us  p99 %8.1f us\n", path.c_str(), t.body_bytes, t.median_us,
                    t.p99_us);
    }
    return 0;
}

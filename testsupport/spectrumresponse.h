#pragma once
// How a simulated instrument's spectrum answers a change of its setup: the
// counts, where they lie, and how far the spectrum's shape lies from a
// reference spectrum whose pulse heights are scaled by a factor.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quma::test {

struct ResponseShape {
    std::vector<long long> counts;
    long long total = 0;
    int lowest = -1, highest = -1; // channels with counts

    ResponseShape() = default;
    explicit ResponseShape(std::vector<long long> channelCounts) : counts(std::move(channelCounts))
    {
        for (size_t c = 0; c < counts.size(); ++c) {
            if (counts[c] <= 0)
                continue;
            if (lowest < 0)
                lowest = static_cast<int>(c);
            highest = static_cast<int>(c);
            total += counts[c];
        }
    }
};

// How far the spectrum's shape lies from the start spectrum's with its pulse
// heights scaled by g: the sum over bins of 64 channels of the squared
// differences of the shares of the counts, below the spectrum's end (or g
// times it when g < 1, so that neither side loses counts off the end).
inline double shapeDistance(const ResponseShape &start, const ResponseShape &scaled, double g)
{
    const double upper = std::min(1.0, g) * double(start.counts.size());
    const size_t bins = static_cast<size_t>(upper / 64);
    std::vector<double> seen(bins), expected(bins);
    for (size_t c = 0; c < scaled.counts.size() && c / 64 < bins; ++c)
        seen[c / 64] += double(scaled.counts[c]);
    for (size_t c = 0; c < start.counts.size(); ++c)
        if (const size_t b = static_cast<size_t>((double(c) + 0.5) * g / 64); b < bins)
            expected[b] += double(start.counts[c]);
    double seenTotal = 0, expectedTotal = 0, distance = 0;
    for (size_t b = 0; b < bins; ++b) {
        seenTotal += seen[b];
        expectedTotal += expected[b];
    }
    for (size_t b = 0; b < bins && seenTotal > 0 && expectedTotal > 0; ++b)
        distance += std::pow(seen[b] / seenTotal - expected[b] / expectedTotal, 2);
    return distance;
}

// The spectrum is the start spectrum with its pulse heights scaled by g: far
// closer to that than to the start spectrum itself.
inline bool scaledFrom(const ResponseShape &start, const ResponseShape &s, double g)
{
    return shapeDistance(start, s, g) < 0.25 * shapeDistance(start, s, 1.0);
}

// What a setting should do to the spectrum taken after it, against the one
// taken at the start: no counts at all; the start spectrum with its pulse
// heights scaled by `ratio`; or counts only in lowest..highest, a window that
// cuts what the start spectrum holds.
enum class Response { NoCounts, Scaled, Window };
struct ExpectedResponse {
    Response kind = Response::Scaled;
    double ratio = 1;
    int lowest = 0, highest = 0;
};

// Checks the spectrum `s` taken after a setting; a scaled spectrum needs at
// least `leastScaled` counts to show its shape, a window more than
// `leastWindow`.
inline void expectResponse(const ResponseShape &start, const ResponseShape &s,
                           const ExpectedResponse &e, long long leastScaled, long long leastWindow)
{
    switch (e.kind) {
    case Response::NoCounts:
        EXPECT_EQ(s.total, 0);
        break;
    case Response::Scaled:
        EXPECT_GE(s.total, leastScaled);
        EXPECT_TRUE(scaledFrom(start, s, e.ratio))
            << shapeDistance(start, s, e.ratio) << " against " << shapeDistance(start, s, 1.0);
        break;
    case Response::Window:
        EXPECT_GT(s.total, leastWindow);
        EXPECT_GE(s.lowest, e.lowest);
        EXPECT_LE(s.highest, e.highest);
        EXPECT_TRUE(start.lowest < e.lowest || start.highest > e.highest)
            << "the window cuts what the start spectrum holds";
        break;
    }
}

} // namespace quma::test

#include "loudness/TruePeakFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}
} // namespace

TruePeakFilter::TruePeakFilter()
{
    // The sinc has its zeros on the input samples, so phase 0 passes them
    // unchanged; beta 4.5 trades the ripple (over-reading) against the width
    // of the band where the response falls (under-reading near Nyquist).
    constexpr double beta = 4.5;
    constexpr int length = factor * taps; // the tap at 'length' is a zero of the sinc
    constexpr double centre = length / 2.0;
    const double windowNorm = besselI0 (beta);

    gainBound = 0.0f;
    for (int p = 1; p < factor; ++p)
    {
        double phase[taps], sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double t = (p + j * factor - centre) / factor;
            const double r = (p + j * factor - centre) / centre;
            const double sinc = std::sin (pi * t) / (pi * t);
            phase[j] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / windowNorm;
            sum += phase[j];
        }
        // Unit gain at DC for every phase, as phase 0 has. The bound leaves room
        // for the rounding of a sum of 32 float products.
        double absoluteSum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            coefficients[p - 1][j] = (float) (phase[j] / sum);
            std::fill (std::begin (splatted[p - 1][j]), std::end (splatted[p - 1][j]), coefficients[p - 1][j]);
            absoluteSum += std::abs ((double) coefficients[p - 1][j]);
        }
        gainBound = std::max (gainBound, (float) (absoluteSum * (1.0 + 1e-5)));
    }
    // The window and the sinc are even about the centre, so the later phases
    // mirror the earlier ones; made exact here, so that a kernel using the
    // mirror computes the very filter the others do.
    for (int p = 1; p < factor / 2; ++p)
        for (int j = 0; j < taps; ++j)
        {
            coefficients[factor - p - 1][j] = coefficients[p - 1][taps - 1 - j];
            std::fill (std::begin (splatted[factor - p - 1][j]),
                       std::end (splatted[factor - p - 1][j]),
                       coefficients[factor - p - 1][j]);
        }
    auto& middle = coefficients[factor / 2 - 1];
    for (int j = 0; j < taps / 2; ++j)
    {
        middle[taps - 1 - j] = middle[j];
        std::fill (std::begin (splatted[factor / 2 - 1][taps - 1 - j]),
                   std::end (splatted[factor / 2 - 1][taps - 1 - j]),
                   middle[j]);
        middlePhase[j] = middle[j];
        for (int p = 1; p <= mirroredPairs; ++p)
        {
            mirroredSum[p - 1][j] = coefficients[p - 1][j] + coefficients[p - 1][taps - 1 - j];
            mirroredDifference[p - 1][j] = coefficients[p - 1][j] - coefficients[p - 1][taps - 1 - j];
        }
    }
}

const TruePeakFilter& TruePeakFilter::instance()
{
    static const TruePeakFilter filter;
    return filter;
}

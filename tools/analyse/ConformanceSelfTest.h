#pragma once

#include "StandardLoudness.h"

#include <functional>
#include <string>
#include <vector>

// The EBU's conformance signals that can be made from their published
// descriptions (Tech 3341 cases 1-5 and the true-peak cases 15-19, Tech 3342
// cases 1-4), synthesised in memory at 44.1, 48 and 96 kHz and measured by
// the meter every file goes through: how a user shows that this build
// measures as the standards ask.
namespace ConformanceSelfTest
{
// One stretch of a stereo sine, the same in both channels.
struct Segment
{
    double seconds;
    double peakDbfs; // the level of the sine's crests, between the samples or on them
    double cyclesPerSample; // frequency / rate
    double phaseRadians;
    // Raised at the start and lowered at the end over this long, so that an
    // abrupt edge does not ring above the crests it is meant to test.
    double fadeSeconds = 0.0;
};

struct Signal
{
    std::string name; // "3341-1"
    double sampleRate;
    std::vector<Segment> segments;
};

// Synthesises the signal in pieces and returns the meter's figures.
using Measurement = std::function<StandardFigures (const Signal&)>;

// The tool's own: the standard meter of every file.
StandardFigures measureWithStandardMeter (const Signal& signal);

struct Row
{
    std::string signal;
    int sampleRate;
    std::string figure; // "integrated", "max momentary", "max short-term", "loudness range", "true peak"
    std::string unit;
    double measured, expected;
    double below, above; // how far under and over the expected value still passes
    bool pass;
};

std::vector<Signal> signals();

// Every figure of every signal against its expected value.
std::vector<Row> run (const Measurement& measure = measureWithStandardMeter);

// The table a user reads; the last line says how many passed.
std::string table (const std::vector<Row>& rows);

bool allPass (const std::vector<Row>& rows);
} // namespace ConformanceSelfTest

#include "common/LoudnessTestSignals.h"
#include "loudness/ProgrammeLoudness.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>

using namespace loudnesstest;

namespace
{
struct KernelChoice
{
    const char* name;
    LoudnessKernels::Set set;
};

const KernelChoice kernelChoices[] = { { "fastest", LoudnessKernels::fastest() },
                                       { "portable", LoudnessKernels::portable() } };

ProgrammeLoudness measure (const std::vector<float>& interleaved,
                           double rate,
                           const std::vector<double>& weights,
                           LoudnessKernels::Set kernels = LoudnessKernels::fastest(),
                           size_t blockFrames = 4096)
{
    ProgrammeLoudness loudness (rate, weights, kernels);
    const size_t frames = interleaved.size() / weights.size();
    for (size_t done = 0; done < frames; done += blockFrames)
        loudness.add (interleaved.data() + done * weights.size(), std::min (blockFrames, frames - done));
    return loudness;
}

// Channel weights of the layouts from mono to 7.1, in the files' usual order.
struct Layout
{
    const char* name;
    std::vector<double> weights;
};

const std::vector<Layout> layouts = {
    { "mono", { 1.0 } },
    { "stereo", { 1.0, 1.0 } },
    { "3.0", { 1.0, 1.0, 1.0 } },
    { "quad", { 1.0, 1.0, 1.41, 1.41 } },
    { "5.0", { 1.0, 1.0, 1.0, 1.41, 1.41 } },
    { "5.1", { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 } },
    { "6.1", { 1.0, 1.0, 1.0, 0.0, 1.0, 1.41, 1.41 } },
    // Rear channels at +-150 degrees count 1.0, the side ones at +-90 1.41.
    { "7.1", { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.41, 1.41 } },
};

struct Programme
{
    std::string name;
    double rate;
    std::vector<double> weights;
    std::function<std::vector<float>()> make;
    double nominalLufs = 0.0; // EBU Tech 3341's expected integrated loudness, where it gives one
};

// libebur128's readings of a programme, worked out once for all the tests.
const Reference& referenceOf (const Programme& p, const std::vector<float>& signal)
{
    static std::map<std::string, Reference> done;
    const auto key = p.name + " " + std::to_string (p.rate);
    auto found = done.find (key);
    if (found == done.end())
        found = done.emplace (key, libebur128Reference (signal, p.rate, p.weights)).first;
    return found->second;
}

// EBU Tech 3341 cases 1 to 6 and Tech 3342 cases 1 to 4 (1 kHz sines) at
// three rates, and programme-like noise of every shape in every layout.
std::vector<Programme> programmes()
{
    struct EbuCase
    {
        std::string name;
        std::vector<Segment> segments;
        double nominalLufs;
    };
    const std::vector<EbuCase> ebu = {
        { "3341-1", { { -23.0, 20.0 } }, -23.0 },
        { "3341-2", { { -33.0, 20.0 } }, -33.0 },
        { "3341-3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
        { "3341-4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0 },
        { "3341-5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 },
        { "3342-1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 0.0 },
        { "3342-2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 0.0 },
        { "3342-3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 0.0 },
        { "3342-4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 0.0 },
    };
    std::vector<Programme> all;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : ebu)
            all.push_back ({ c.name,
                             rate,
                             { 1.0, 1.0 },
                             [rate, segments = c.segments] { return steppedSine (segments, rate, 2); },
                             c.nominalLufs });
        // Case 6: 5.0 with the front pair at -28, the centre at -24 and the
        // surrounds at -30 dBFS.
        all.push_back ({ "3341-6",
                         rate,
                         { 1.0, 1.0, 1.0, 1.41, 1.41 },
                         [rate] {
                             return steppedSine ({ { 0.0, 20.0 } }, rate, 5, { -28.0, -28.0, -24.0, -30.0, -30.0 });
                         },
                         -23.0 });
        unsigned seed = 1;
        for (const auto& layout : layouts)
        {
            const auto shape = (Envelope) (seed % 4);
            const auto channels = (int) layout.weights.size();
            all.push_back ({ std::string ("programme ") + layout.name + " shape " + std::to_string ((int) shape),
                             rate,
                             layout.weights,
                             [=] { return programme (shape, 12.0, rate, channels, seed); },
                             0.0 });
            ++seed;
        }
    }
    return all;
}
} // namespace

TEST (KWeighting, DesignGivesThePublished48kHzCoefficients)
{
    const auto shelf = KWeighting::shelf (48000.0);
    const auto highPass = KWeighting::highPass (48000.0);
    const double published[] = {
        1.53512485958697,  -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585, 1.0, -2.0, 1.0,
        -1.99004745483398, 0.99007225036621
    };
    const double designed[] = { shelf.b0,    shelf.b1,    shelf.b2,    shelf.a1,    shelf.a2,
                                highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };
    for (size_t i = 0; i < std::size (published); ++i)
        EXPECT_NEAR (designed[i], published[i], 1e-12) << i;
}

// Integrated loudness, the largest momentary and short-term loudness (read
// every 100 ms) and the sample peak, with both kernel sets.
TEST (ProgrammeLoudness, AgreesWithLibebur128OnEbuCasesAndProgrammes)
{
    double largest = 0.0;
    for (const auto& p : programmes())
    {
        const auto signal = p.make();
        const auto& reference = referenceOf (p, signal);
        // The portable kernels on the programmes, where every layout's
        // lanes are; the EBU cases are steady tones in two channels.
        const bool ebuCase = p.name.rfind ("programme", 0) != 0;
        for (const auto& kernels : kernelChoices)
        {
            if (ebuCase && &kernels != &kernelChoices[0])
                continue;
            const auto loudness = measure (signal, p.rate, p.weights, kernels.set);
            const auto where = p.name + " at " + std::to_string ((int) p.rate) + " Hz, " + kernels.name;
            EXPECT_NEAR (loudness.integratedLufs(), reference.integrated, 0.01) << where;
            EXPECT_NEAR (loudness.maxMomentaryLufs(), reference.maxMomentary, 0.01) << where;
            EXPECT_NEAR (loudness.maxShortTermLufs(), reference.maxShortTerm, 0.01) << where;
            EXPECT_EQ (loudness.samplePeakDbfs(), decibels (reference.samplePeak)) << where;
            largest = std::max ({ largest,
                                  std::abs (loudness.integratedLufs() - reference.integrated),
                                  std::abs (loudness.maxMomentaryLufs() - reference.maxMomentary),
                                  std::abs (loudness.maxShortTermLufs() - reference.maxShortTerm) });
        }
        if (p.nominalLufs != 0.0)
        {
            EXPECT_NEAR (reference.integrated, p.nominalLufs, 0.1) << p.name;
        }
    }
    std::cout << "[ measured ] largest difference from libebur128: " << largest << " LU\n";
}

// The range from short-term loudness every 100 ms against Tech 3342 computed
// here from libebur128's short-term values; the stepped cases also against
// their published ranges.
TEST (ProgrammeLoudness, RangeFollowsTech3342FromShortTermLoudnessEvery100Ms)
{
    const std::pair<const char*, double> published[] = {
        { "3342-1", 10.0 }, { "3342-2", 5.0 }, { "3342-3", 20.0 }, { "3342-4", 15.0 }
    };
    double largest = 0.0;
    for (const auto& p : programmes())
    {
        if (p.name.rfind ("3341", 0) == 0)
            continue;
        const auto signal = p.make();
        const double expected = tech3342Range (referenceOf (p, signal).shortTerm);
        const double measured = measure (signal, p.rate, p.weights).loudnessRangeLu();
        EXPECT_NEAR (measured, expected, 0.05) << p.name << " at " << p.rate;
        largest = std::max (largest, std::abs (measured - expected));
        for (const auto& [name, range] : published)
            if (p.name == name)
            {
                EXPECT_NEAR (measured, range, 1.0) << name;
            }
    }

    // Longer programmes, where one value a second is not enough.
    for (const auto shape : { Envelope::slowWaves, Envelope::bursts, Envelope::steps, Envelope::fadeIn })
    {
        const auto signal = programme (shape, 90.0, 48000.0, 2, 40 + (unsigned) shape);
        const double expected = tech3342Range (libebur128Reference (signal, 48000.0, { 1.0, 1.0 }).shortTerm);
        const double measured = measure (signal, 48000.0, { 1.0, 1.0 }).loudnessRangeLu();
        EXPECT_NEAR (measured, expected, 0.05) << "shape " << (int) shape;
        largest = std::max (largest, std::abs (measured - expected));
        // libebur128's own range, from one short-term value a second, for
        // comparison only.
        auto* state = ebur128_init (2, 48000, EBUR128_MODE_S | EBUR128_MODE_LRA);
        ebur128_add_frames_float (state, signal.data(), signal.size() / 2);
        double coarse = 0.0;
        ebur128_loudness_range (state, &coarse);
        ebur128_destroy (&state);
        std::cout << "[ measured ] range of shape " << (int) shape << ": " << measured << " LU (Tech 3342 here "
                  << expected << ", libebur128 " << coarse << ")\n";
    }
    std::cout << "[ measured ] largest range difference: " << largest << " LU\n";
}

// True peak against the long-sinc reference within Tech 3341's +0.2 / -0.4 dB:
// its true-peak cases (sines at a quarter, a sixth and an eighth of the rate,
// between the samples) at every rate from 8 to 768 kHz, audio-band sines up to
// 20 kHz (as far as the rate carries them), and noise.
TEST (ProgrammeLoudness, TruePeakWithinTech3341TolerancesOfAnOversampledSinc)
{
    struct Signal
    {
        std::string name;
        double frequency; // as a fraction of the rate when below 0.5
        double phase, amplitude;
    };
    const std::vector<Signal> sines = {
        { "fs/4", 0.25, 0.0, 0.5 },
        { "fs/4 at 45 degrees", 0.25, twoPi / 8.0, 0.5 },
        { "fs/6 at 60 degrees", 1.0 / 6.0, twoPi / 6.0, 0.5 },
        { "fs/8 at 67.5 degrees", 0.125, twoPi * 67.5 / 360.0, 0.5 },
        { "fs/4 at 45 degrees, over full scale", 0.25, twoPi / 8.0, 1.41 },
        { "997 Hz", 997.0, 0.3, 0.5 },
        { "5 kHz", 5000.0, 1.1, 0.5 },
        { "11 kHz", 11000.0, 0.7, 0.5 },
        { "15 kHz", 15000.0, 2.0, 0.5 },
        { "19 kHz", 19000.0, 0.4, 0.5 },
        { "20 kHz", 20000.0, 1.3, 0.5 },
    };
    constexpr long frames = 2048;
    constexpr long fade = 64;
    const auto faded = [] (long i) { return std::min ({ 1.0, (double) i / fade, (double) (frames - 1 - i) / fade }); };

    double worstOver = -100.0, worstUnder = 100.0;
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 705600.0, 768000.0 })
    {
        std::vector<std::pair<std::string, std::vector<float>>> signals;
        for (const auto& s : sines)
        {
            // An audio-band tone the rate cannot carry (above 0.4535 of it) is
            // no band-limited signal at that rate.
            if (s.frequency >= 0.5 && s.frequency > 0.4535 * rate)
                continue;
            std::vector<float> x ((size_t) frames);
            const double cycles = s.frequency < 0.5 ? s.frequency : s.frequency / rate;
            for (long i = 0; i < frames; ++i)
                x[(size_t) i] = (float) (faded (i) * s.amplitude * std::sin (twoPi * cycles * (double) i + s.phase));
            signals.emplace_back (s.name, x);
        }
        std::mt19937 rng (7);
        std::normal_distribution<double> white (0.0, 0.2);
        std::vector<float> noise ((size_t) frames);
        for (long i = 0; i < frames; ++i)
            noise[(size_t) i] = (float) (faded (i) * white (rng));
        signals.emplace_back ("white noise", noise);

        for (const auto& [name, x] : signals)
        {
            const double reference = decibels (referenceTruePeak (x, 1, 0, 0, frames));
            for (const auto& kernels : kernelChoices)
            {
                const double measured = measure (x, rate, { 1.0 }, kernels.set).truePeakDbtp();
                const double error = measured - reference;
                EXPECT_LE (error, 0.2) << name << " at " << rate << ", " << kernels.name;
                EXPECT_GE (error, -0.4) << name << " at " << rate << ", " << kernels.name;
                worstOver = std::max (worstOver, error);
                worstUnder = std::min (worstUnder, error);
            }
        }
    }
    std::cout << "[ measured ] true peak against the oversampled sinc: from " << worstUnder << " to " << worstOver
              << " dB\n";
}

// Pooled blocks of three programmes against the same three played one after
// another: only the blocks across the joins differ.
TEST (ProgrammeLoudness, PooledBlocksGiveTheFiguresOfTheConcatenation)
{
    const std::vector<double> stereo { 1.0, 1.0 };
    const std::vector<std::vector<float>> parts = { programme (Envelope::slowWaves, 40.0, 48000.0, 2, 3),
                                                    programme (Envelope::bursts, 25.0, 48000.0, 2, 4),
                                                    steppedSine ({ { -30.0, 20.0 }, { -12.0, 15.0 } }, 48000.0, 2) };
    std::vector<ProgrammeLoudness> measured;
    std::vector<const GatingBlocks*> blocks;
    std::vector<float> whole;
    for (const auto& part : parts)
    {
        measured.push_back (measure (part, 48000.0, stereo));
        whole.insert (whole.end(), part.begin(), part.end());
    }
    for (const auto& m : measured)
        blocks.push_back (&m.gatingBlocks());

    const auto together = measure (whole, 48000.0, stereo);
    const double integrated = LoudnessGating::integratedLufs (blocks);
    const double range = LoudnessGating::loudnessRangeLu (blocks);
    EXPECT_NEAR (integrated, together.integratedLufs(), 0.1);
    EXPECT_NEAR (range, together.loudnessRangeLu(), 0.1);
    // Pooling is not an average of the programmes' own figures.
    EXPECT_GT (std::abs (integrated - measured[0].integratedLufs()), 1.0);
    EXPECT_EQ (LoudnessGating::integratedLufs ({ blocks[0] }), measured[0].integratedLufs());
    std::cout << "[ measured ] pooled " << integrated << " LUFS, " << range << " LU; concatenated "
              << together.integratedLufs() << " LUFS, " << together.loudnessRangeLu() << " LU\n";
}

// Every 100 ms step of a stepped stereo programme (a sine whose level and
// frequency change every 0.7 s over a 5 ms crossfade, a stretch of digital
// silence, a stretch under the gate, steps of whole and partial sines) against
// libebur128 at the same moment, and each step's true peak against the
// long-sinc peak of the instants in its own 100 ms.
TEST (ProgrammeLoudness, StepsReportTheLoudnessAndPeakOfEvery100Ms)
{
    constexpr double rate = 48000.0;
    const std::vector<double> stereo { 1.0, 1.0 };
    const double levels[] = { -20.0, -8.0, -31.0, none, none, -75.0, -14.0, -3.0, -26.0, 1.0, -40.0, -12.0 };
    constexpr long segment = (long) (0.7 * rate), crossfade = (long) (0.005 * rate);
    const auto part = [&] (long s, long i, int c)
    {
        if (s < 0 || s >= (long) std::size (levels) || std::isinf (levels[s]))
            return 0.0;
        const double frequency = 500.0 + 1700.0 * (double) s;
        // Raised-cosine fades centred on the segment's edges.
        const double t = std::clamp ((double) (i - s * segment + crossfade / 2) / crossfade, 0.0, 1.0);
        const double u = std::clamp ((double) ((s + 1) * segment + crossfade / 2 - i) / crossfade, 0.0, 1.0);
        const double fade = (0.5 - 0.5 * std::cos (t * twoPi / 2.0)) * (0.5 - 0.5 * std::cos (u * twoPi / 2.0));
        return fade * std::pow (10.0, (levels[s] - 2.0 * c) / 20.0) * std::sin (twoPi * frequency * (double) i / rate);
    };
    std::vector<float> signal;
    for (long i = 0; i < segment * (long) std::size (levels); ++i)
        for (int c = 0; c < 2; ++c)
            signal.push_back (
                (float) (part (i / segment - 1, i, c) + part (i / segment, i, c) + part (i / segment + 1, i, c)));
    // In the silence, two short bursts whose peaks lie between samples: one
    // in the last frames of step 24, whose values between samples are worked
    // out only in the next step's first frames, and one in the first frames
    // of step 30.
    const long burstCentres[] = { 25 * 4800 - 14, 30 * 4800 + 14 };
    for (const long centre : burstCentres)
        for (long i = -12; i <= 12; ++i)
            signal[(size_t) (2 * (centre + i))] = (float) (0.9 * (0.5 + 0.5 * std::cos (twoPi * (double) i / 26.0))
                                                           * std::sin (twoPi * 0.25 * (double) i + twoPi / 8.0));
    // A tail that closes no step.
    signal.insert (signal.end(), 2 * 1234, 0.0f);

    const auto reference = libebur128Reference (signal, rate, stereo, true);
    std::vector<LoudnessStep> steps;
    ProgrammeLoudness loudness (rate, stereo);
    loudness.setStepListener ([&steps] (const LoudnessStep& s) { steps.push_back (s); });
    for (size_t done = 0; done < signal.size() / 2; done += 1000)
        loudness.add (signal.data() + 2 * done, std::min<size_t> (1000, signal.size() / 2 - done));
    loudness.reportLastStep();

    const auto gated = [] (double lufs) { return lufs > -70.0 ? lufs : none; };
    ASSERT_EQ (steps.size(), signal.size() / 2 / 4800);
    for (size_t k = 0; k < steps.size(); ++k)
    {
        const auto& s = steps[k];
        EXPECT_DOUBLE_EQ (s.timeSeconds, 0.1 * (double) (k + 1));
        const double momentary = k >= 3 ? gated (reference.momentary[k - 3]) : none;
        const double shortTerm = k >= 29 ? gated (reference.shortTerm[k - 29]) : none;
        if (std::isinf (momentary))
            EXPECT_EQ (s.momentaryLufs, none) << k;
        else
            EXPECT_NEAR (s.momentaryLufs, momentary, 0.01) << k;
        if (std::isinf (shortTerm))
            EXPECT_EQ (s.shortTermLufs, none) << k;
        else
            EXPECT_NEAR (s.shortTermLufs, shortTerm, 0.01) << k;
        if (std::isinf (reference.integratedSoFar[k]))
            EXPECT_EQ (s.integratedLufs, none) << k;
        else
            EXPECT_NEAR (s.integratedLufs, reference.integratedSoFar[k], 0.01) << k;

        const long from = (long) k * 4800;
        // The crossfades leave no steep edge: 128 taps of sinc are plenty.
        const double peak = std::max (referenceTruePeak (signal, 2, 0, from, from + 4800, 64),
                                      referenceTruePeak (signal, 2, 1, from, from + 4800, 64));
        if (peak == 0.0)
            EXPECT_EQ (s.truePeakDbtp, none) << k;
        else if (k == 25 || k == 29)
            // Only the bursts' faint ringing lies in the steps beside them.
            EXPECT_LT (s.truePeakDbtp, -20.0) << k;
        else
        {
            EXPECT_LE (s.truePeakDbtp - decibels (peak), 0.2) << k;
            EXPECT_GE (s.truePeakDbtp - decibels (peak), -0.4) << k;
        }
    }
    EXPECT_NEAR (loudness.integratedLufs(), reference.integrated, 0.01);
}

TEST (ProgrammeLoudness, MonoKeepsTheMonoFigureOfBs1770)
{
    const auto sine = steppedSine ({ { -23.0, 20.0 } }, 48000.0, 1);
    const auto loudness = measure (sine, 48000.0, { 1.0 });
    const auto reference = libebur128Reference (sine, 48000.0, { 1.0 });
    EXPECT_NEAR (loudness.integratedLufs(), -26.0, 0.05);
    EXPECT_NEAR (loudness.integratedLufs(), reference.integrated, 0.01);
    // The same sine in both channels of a stereo programme reads 3 dB more.
    const auto stereo = steppedSine ({ { -23.0, 20.0 } }, 48000.0, 2);
    EXPECT_NEAR (measure (stereo, 48000.0, { 1.0, 1.0 }).integratedLufs(), -23.0, 0.05);
    std::cout << "[ measured ] mono 1 kHz sine at -23 dBFS: " << loudness.integratedLufs() << " LUFS (libebur128 "
              << reference.integrated << ")\n";
}

// The tool reads in blocks of whatever size the decoder gives; the figures and
// steps must not depend on them, with and without a listener.
TEST (ProgrammeLoudness, AnyBlockSizesGiveTheSameFigures)
{
    const auto signal = programme (Envelope::bursts, 9.0, 44100.0, 3, 11);
    const std::vector<double> weights { 1.0, 1.0, 1.41 };
    const size_t frames = signal.size() / 3;
    const auto run = [&] (size_t block, std::vector<LoudnessStep>* steps)
    {
        ProgrammeLoudness loudness (44100.0, weights);
        if (steps != nullptr)
            loudness.setStepListener ([steps] (const LoudnessStep& s) { steps->push_back (s); });
        for (size_t done = 0; done < frames; done += block)
            loudness.add (signal.data() + 3 * done, std::min (block, frames - done));
        loudness.reportLastStep();
        return loudness;
    };
    std::vector<LoudnessStep> wholeSteps;
    const auto whole = run (frames, &wholeSteps);
    ASSERT_EQ (wholeSteps.size(), 90u);

    for (const bool listening : { false, true })
        for (const size_t block : { (size_t) 1, (size_t) 15, (size_t) 16, (size_t) 17, (size_t) 4410, (size_t) 4097 })
        {
            std::vector<LoudnessStep> steps;
            const auto loudness = run (block, listening ? &steps : nullptr);
            EXPECT_EQ (loudness.integratedLufs(), whole.integratedLufs()) << block;
            EXPECT_EQ (loudness.loudnessRangeLu(), whole.loudnessRangeLu()) << block;
            EXPECT_EQ (loudness.maxMomentaryLufs(), whole.maxMomentaryLufs()) << block;
            EXPECT_EQ (loudness.maxShortTermLufs(), whole.maxShortTermLufs()) << block;
            EXPECT_EQ (loudness.truePeakDbtp(), whole.truePeakDbtp()) << block;
            EXPECT_EQ (loudness.samplePeakDbfs(), whole.samplePeakDbfs()) << block;
            ASSERT_EQ (steps.size(), listening ? wholeSteps.size() : 0u) << block;
            for (size_t k = 0; k < steps.size(); ++k)
            {
                EXPECT_EQ (steps[k].momentaryLufs, wholeSteps[k].momentaryLufs) << block << " " << k;
                EXPECT_EQ (steps[k].shortTermLufs, wholeSteps[k].shortTermLufs) << block << " " << k;
                EXPECT_EQ (steps[k].integratedLufs, wholeSteps[k].integratedLufs) << block << " " << k;
                EXPECT_EQ (steps[k].truePeakDbtp, wholeSteps[k].truePeakDbtp) << block << " " << k;
            }
        }
}

// NaN, infinite and absurdly large samples count as silence in every figure
// instead of poisoning the filters for the rest of the programme.
TEST (ProgrammeLoudness, UnmeasurableSamplesCountAsSilence)
{
    auto clean = programme (Envelope::slowWaves, 6.0, 48000.0, 2, 5);
    auto broken = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          3e30f };
    for (size_t k = 0; k < std::size (bad); ++k)
        for (size_t i = 0; i < 50; ++i)
        {
            const size_t at = 2 * (48000 * (k + 1) + i) + (k % 2);
            broken[at] = bad[k];
            clean[at] = 0.0f;
        }
    for (const auto& kernels : kernelChoices)
    {
        const auto a = measure (clean, 48000.0, { 1.0, 1.0 }, kernels.set);
        const auto b = measure (broken, 48000.0, { 1.0, 1.0 }, kernels.set);
        EXPECT_TRUE (std::isfinite (b.integratedLufs())) << kernels.name;
        EXPECT_EQ (a.integratedLufs(), b.integratedLufs()) << kernels.name;
        EXPECT_EQ (a.maxMomentaryLufs(), b.maxMomentaryLufs()) << kernels.name;
        EXPECT_EQ (a.truePeakDbtp(), b.truePeakDbtp()) << kernels.name;
        EXPECT_EQ (a.samplePeakDbfs(), b.samplePeakDbfs()) << kernels.name;
    }
}

// No reading where there is nothing to read: digital silence, and programmes
// shorter than one block or one short-term window.
TEST (ProgrammeLoudness, SilenceAndShortInputsHaveNoReading)
{
    const auto silence = std::vector<float> (2 * 48000 * 5, 0.0f);
    const auto quiet = measure (silence, 48000.0, { 1.0, 1.0 });
    EXPECT_EQ (quiet.integratedLufs(), none);
    EXPECT_EQ (quiet.maxMomentaryLufs(), none);
    EXPECT_EQ (quiet.maxShortTermLufs(), none);
    EXPECT_EQ (quiet.truePeakDbtp(), none);
    EXPECT_EQ (quiet.samplePeakDbfs(), none);
    EXPECT_EQ (quiet.loudnessRangeLu(), 0.0);

    const auto blip = steppedSine ({ { -10.0, 0.39 } }, 48000.0, 2);
    const auto shortOne = measure (blip, 48000.0, { 1.0, 1.0 });
    EXPECT_EQ (shortOne.integratedLufs(), none);
    EXPECT_EQ (shortOne.maxMomentaryLufs(), none);
    EXPECT_NEAR (shortOne.samplePeakDbfs(), -10.0, 0.01);
    EXPECT_TRUE (shortOne.gatingBlocks().momentary.empty());

    const auto twoSeconds = measure (steppedSine ({ { -10.0, 2.9 } }, 48000.0, 2), 48000.0, { 1.0, 1.0 });
    EXPECT_NEAR (twoSeconds.integratedLufs(), -10.0, 0.05);
    EXPECT_EQ (twoSeconds.maxShortTermLufs(), none);
    EXPECT_EQ (twoSeconds.gatingBlocks().momentary.size(), 26u);
    EXPECT_TRUE (twoSeconds.gatingBlocks().shortTerm.empty());
    EXPECT_EQ (twoSeconds.loudnessRangeLu(), 0.0);

    // No channels at all: nothing happens, nothing is read.
    ProgrammeLoudness nothing (48000.0, {});
    nothing.add (nullptr, 100);
    EXPECT_EQ (nothing.integratedLufs(), none);
}

// The running integrated loudness against the exact gate after every block:
// programme-like blocks, and runs of identical blocks (a steady tone) that the
// relative gate may fall among.
TEST (LoudnessGating, RunningIntegratedFollowsTheExactGate)
{
    std::mt19937 rng (9);
    std::normal_distribution<double> db (-25.0, 8.0);
    GatingBlocks blocks;
    LoudnessGating::Running running;
    double largest = 0.0;
    for (int k = 0; k < 3000; ++k)
    {
        const double lufs = k % 500 < 250 ? db (rng) : -20.0 - 0.5 * (double) (k / 500);
        const double z = std::pow (10.0, (lufs + 0.691) / 10.0);
        blocks.momentary.push_back (z);
        running.add (z);
        const double exact = LoudnessGating::integratedLufs ({ &blocks });
        ASSERT_NEAR (running.integratedLufs(), exact, 0.01) << k;
        largest = std::max (largest, std::abs (running.integratedLufs() - exact));
    }
    std::cout << "[ measured ] running integrated loudness off the exact gate by at most " << largest << " LU\n";
}

// The Python module's measuring core, over the loudness library's C API.
#include "lumaspan/loudness.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace py = pybind11;

namespace
{
// The tool's JSON names, in its order.
const std::pair<const char*, lumaspan_figure> figureNames[] = {
    { "integratedLufs", LUMASPAN_INTEGRATED },     { "loudnessRangeLu", LUMASPAN_LOUDNESS_RANGE },
    { "maxMomentaryLufs", LUMASPAN_MAX_MOMENTARY }, { "maxShortTermLufs", LUMASPAN_MAX_SHORT_TERM },
    { "truePeakDbtp", LUMASPAN_TRUE_PEAK },         { "samplePeakDbfs", LUMASPAN_SAMPLE_PEAK },
    { "momentaryLufs", LUMASPAN_MOMENTARY },        { "shortTermLufs", LUMASPAN_SHORT_TERM },
};

// The meter's own error text replaces the generic status text when it is non-empty. A memory error
// becomes std::bad_alloc, which pybind11 raises as MemoryError, and every other failure becomes
// ValueError.
void check (lumaspan_status status, const lumaspan_meter* meter = nullptr)
{
    if (status == LUMASPAN_OK)
        return;
    std::string message = lumaspan_status_text (status);
    if (meter != nullptr && *lumaspan_meter_error (meter) != '\0')
        message = lumaspan_meter_error (meter);
    if (status == LUMASPAN_ERROR_MEMORY)
        throw std::bad_alloc();
    throw py::value_error (message);
}

// Non-finite figures reach Python as None.
py::object figureValue (double v)
{
    if (! std::isfinite (v))
        return py::none();
    return py::float_ (v);
}

// Only these four sample types are passed through. Any other dtype raises TypeError naming it.
lumaspan_format formatOf (const py::dtype& dtype)
{
    if (dtype.is (py::dtype::of<float>()))
        return LUMASPAN_FLOAT32;
    if (dtype.is (py::dtype::of<double>()))
        return LUMASPAN_FLOAT64;
    if (dtype.is (py::dtype::of<int16_t>()))
        return LUMASPAN_INT16;
    if (dtype.is (py::dtype::of<int32_t>()))
        return LUMASPAN_INT32;
    throw py::type_error ("samples must be float32, float64, int16 or int32 (24-bit audio as int32, "
                          "left-aligned), not "
                          + py::cast<std::string> (py::str (static_cast<const py::handle&> (dtype))));
}

class Meter
{
public:
    // Without a layout the library weights the channels itself. A layout must give exactly one
    // weight per channel, or ValueError is raised before any meter is opened.
    Meter (double rate, unsigned channels, py::object layout)
    {
        if (layout.is_none())
            check (lumaspan_meter_open (&meter, rate, channels));
        else
        {
            auto weights = layout.cast<std::vector<double>>();
            if (weights.size() != channels)
                throw py::value_error ("layout gives " + std::to_string (weights.size()) + " weights for "
                                       + std::to_string (channels) + " channels");
            check (lumaspan_meter_open_weighted (&meter, rate, channels, weights.data()));
        }
        // The channel count is read back from the opened meter, and add checks its input against
        // it.
        lumaspan_meter_channels (meter, &numChannels);
    }
    ~Meter() { lumaspan_meter_close (meter); }
    Meter (const Meter&) = delete;
    Meter& operator= (const Meter&) = delete;

    // Frames x channels (or a 1-D array for one channel), any layout in memory.
    void add (const py::array& samples)
    {
        if (samples.ndim() == 1 && numChannels != 1)
            throw py::value_error ("a 1-D array is one channel; this meter has " + std::to_string (numChannels));
        if (samples.ndim() != 1 && samples.ndim() != 2)
            throw py::value_error ("samples must be a frames x channels array");
        if (samples.ndim() == 2 && (unsigned) samples.shape (1) != numChannels)
            throw py::value_error ("samples have " + std::to_string (samples.shape (1)) + " channels; this meter has "
                                   + std::to_string (numChannels));
        const auto format = formatOf (samples.dtype());
        const auto frames = (std::size_t) samples.shape (0);
        const auto item = (py::ssize_t) samples.itemsize();
        // For example, a C-ordered float32 stereo array has strides (8, 4) and is already
        // interleaved. A 1-D array needs only contiguous items.
        const bool interleaved = samples.ndim() == 1 ? samples.strides (0) == item
                                                     : samples.strides (1) == item
                                                           && samples.strides (0) == item * (py::ssize_t) numChannels;
        // A frame stride of one item is Fortran order. Each channel's pointer then starts c column
        // strides into the data.
        const bool planar = samples.ndim() == 2 && samples.strides (0) == item;
        if (interleaved)
            return addInterleaved (samples.data(), frames, format);
        if (planar)
        {
            std::vector<const void*> channels;
            for (unsigned c = 0; c < numChannels; ++c)
                channels.push_back (static_cast<const char*> (samples.data()) + c * samples.strides (1));
            // The GIL is released only after every Python object has been read. The mutex keeps
            // other threads' calls on this meter out.
            py::gil_scoped_release released;
            const std::lock_guard<std::mutex> lock (mutex);
            check (lumaspan_meter_add_planar (meter, channels.data(), frames, format), meter);
            return;
        }
        // Any other stride: one copy in the interleaved order.
        auto copy = py::array::ensure (samples, py::array::c_style);
        addInterleaved (copy.data(), frames, format);
    }

    py::dict figures()
    {
        // Figures keeps the GIL, because it builds Python objects under the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        py::dict d;
        for (const auto& [name, which] : figureNames)
        {
            double v = 0.0;
            check (lumaspan_meter_figure (meter, which, &v), meter);
            d[name] = figureValue (v);
        }
        unsigned long long frames = 0;
        lumaspan_meter_frames (meter, &frames);
        d["frames"] = frames;
        return d;
    }

    py::list timeline (std::size_t first)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::size_t count = 0;
        // The first call passes no buffer and only asks for the step count. For example, a count
        // of 10 with first 4 makes room for 6 steps, and a first past the count gives an empty
        // list.
        check (lumaspan_meter_steps (meter, 0, nullptr, 0, &count), meter);
        std::vector<lumaspan_step> steps (count > first ? count - first : 0);
        check (lumaspan_meter_steps (meter, first, steps.data(), steps.size(), &count), meter);
        py::list list;
        for (const auto& s : steps)
        {
            py::dict d;
            d["seconds"] = s.time_seconds;
            d["momentaryLufs"] = figureValue (s.momentary_lufs);
            d["shortTermLufs"] = figureValue (s.short_term_lufs);
            d["integratedLufs"] = figureValue (s.integrated_lufs);
            d["truePeakDbtp"] = figureValue (s.true_peak_dbtp);
            list.append (d);
        }
        return list;
    }

    void reset()
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> lock (mutex);
        check (lumaspan_meter_reset (meter), meter);
    }
    unsigned channels() const { return numChannels; }

private:
    void addInterleaved (const void* data, std::size_t frames, lumaspan_format format)
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> lock (mutex);
        check (lumaspan_meter_add_interleaved (meter, data, frames, format), meter);
    }

    // Measuring runs without the GIL, so two threads adding to one meter take turns here.
    std::mutex mutex;
    lumaspan_meter* meter = nullptr;
    unsigned numChannels = 0;
};

// One-shot measurement takes its channel count from the array's shape, a 1-D array being one
// channel. It drops the momentary and short-term figures and keeps their maximums.
py::dict measure (const py::array& samples, double rate, py::object layout)
{
    if (samples.ndim() != 1 && samples.ndim() != 2)
        throw py::value_error ("samples must be a frames x channels array");
    const auto channels = samples.ndim() == 1 ? 1u : (unsigned) samples.shape (1);
    Meter meter (rate, channels, std::move (layout));
    meter.add (samples);
    auto d = meter.figures();
    d.attr ("pop") ("momentaryLufs");
    d.attr ("pop") ("shortTermLufs");
    return d;
}
} // namespace

// The module is imported as _lumaspan and carries the library's version string.
PYBIND11_MODULE (_lumaspan, m)
{
    m.doc() = "KLV Lumaspan's ITU-R BS.1770 / EBU R 128 loudness measurement";
    m.attr ("version") = lumaspan_version();
    m.def ("measure",
           &measure,
           py::arg ("samples"),
           py::arg ("rate"),
           py::arg ("layout") = py::none(),
           "The standard figures of a frames x channels array.");
    py::class_<Meter> (m, "Meter")
        .def (py::init<double, unsigned, py::object>(),
              py::arg ("rate"),
              py::arg ("channels"),
              py::arg ("layout") = py::none())
        .def ("add", &Meter::add, py::arg ("samples"))
        .def ("figures", &Meter::figures)
        .def ("timeline", &Meter::timeline, py::arg ("first") = 0)
        .def ("reset", &Meter::reset)
        .def_property_readonly ("channels", &Meter::channels);
}

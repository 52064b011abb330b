/*
 * Entry point of the host tool. It parses the command line, initialises the framework's GUI
 * support and dispatches on the command name. "load" runs the benchmark on its own instances.
 * Every other command first loads one hosted module at the process options' sample rate and block
 * size, then prints info, checks pass-through, opens the editor for a screenshot or, for any
 * remaining name, restores a state. Errors are printed with the tool's prefix and give the shared
 * failure exit code.
 */
#include "EditorSession.h"
#include "FactoryReader.h"
#include "HostCommandLine.h"
#include "HostedModule.h"
#include "InfoReport.h"
#include "LoadBenchmark.h"
#include "PassThroughCheck.h"

#include <iostream>

namespace
{
constexpr int exitFailed = HostCommandLine::exitFailed;

int fail (const juce::String& message)
{
    std::cerr << "lumaspan-host: " << message << std::endl;
    return exitFailed;
}

// An LV2 has no factory to read: what a host sees is its description.
int runLv2Info (HostedModule& module, const juce::File& bundle)
{
    std::cout << "bundle: " << bundle.getFullPathName() << std::endl;
    InfoReport::printDescription (module.getDescription());
    InfoReport::printLayouts (module.getInstance());
    InfoReport::printParameters (module.getInstance());
    InfoReport::printPrograms (module.getInstance());
    InfoReport::printState (module.getComponentState());
    return 0;
}

int runInfo (HostedModule& module, const juce::File& bundle)
{
    if (module.isLv2())
        return runLv2Info (module, bundle);

    // A VST3's factory must be readable, or nothing is printed at all.
    FactoryClassInfo info;
    juce::String error;
    if (! FactoryReader::read (bundle, info, error))
        return fail (error);

    std::cout << "bundle: " << bundle.getFullPathName() << std::endl;
    InfoReport::printFactory (info);
    InfoReport::printLayouts (module.getInstance());
    InfoReport::printParameters (module.getInstance());
    InfoReport::printPrograms (module.getInstance());
    InfoReport::printState (module.getComponentState());
    return 0;
}

int runProcess (HostedModule& module, const PassThroughCheck::Options& options)
{
    const bool stereo = PassThroughCheck::run (module.getInstance(), 2, options);
    // The framework's LV2 client declares the default stereo ports only.
    if (module.isLv2())
        std::cout << "pass-through mono/mono: not offered by the LV2" << std::endl;
    // The mono check runs even when stereo failed, so both results are printed. For an LV2 the
    // mono check is skipped and counts as passed.
    const bool mono = module.isLv2() || PassThroughCheck::run (module.getInstance(), 1, options);
    return stereo && mono ? 0 : exitFailed;
}

int runRestore (HostedModule& module, const juce::MemoryBlock& state)
{
    if (! module.setComponentState (state))
        return fail ("the hosted instance gave no state to restore into");
    InfoReport::printState (module.getComponentState());
    return 0;
}

juce::String displayVariable() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}); }

// Opening a window without an X server crashes inside the framework, so the
// tool asks whether the framework found a display before it loads anything.
// Without DISPLAY the framework would try ":0"; X clients do not, nor do we.
bool hasDisplay()
{
    // The displays are queried only when DISPLAY is set, so the framework never falls back to a
    // default display.
    return displayVariable().isNotEmpty() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::String displayName()
{
    const auto name = displayVariable();
    return name.isEmpty() ? juce::String ("DISPLAY is not set") : "DISPLAY is " + name.quoted();
}

int run (const HostCommand& command)
{
    // Checked before the module is loaded, so a missing display fails fast with advice instead of
    // a crash.
    if (command.name == "screenshot" && ! hasDisplay())
        return fail ("screenshot needs an X display with a window manager and none could be opened (" + displayName()
                     + "); run it under xvfb-run with twm, as tests/host/editor-screenshot.sh does");

    // The benchmark loads its own instances, so no hosted module is created for it.
    if (command.name == "load")
        return LoadBenchmark::run (command.bundle, command.load);

    juce::String error;
    const auto& process = command.process;
    auto module = HostedModule::load (command.bundle, process.sampleRate, process.blockSize, error);
    if (module == nullptr)
        return fail (error);

    if (command.name == "info")
        return runInfo (*module, command.bundle);
    if (command.name == "process")
        return runProcess (*module, process);
    if (command.name == "screenshot")
        return EditorSession::run (module->getInstance(), command.editor);
    // Any command name not matched above is treated as restore.
    return runRestore (*module, command.state);
}
} // namespace

int main (int argc, char** argv)
{
    HostCommand command;
    // When parsing yields a status (help or a usage error), the tool exits with it before the
    // framework is initialised.
    if (const auto status = HostCommandLine::parse (argc, argv, command))
        return *status;

    // The framework must stay initialised for the whole run; hasDisplay's Desktop query and the
    // editor both depend on it.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (command);
}

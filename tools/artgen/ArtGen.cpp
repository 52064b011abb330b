/*
 * Command-line tool that draws the editor's pictures into an existing folder. main parses a folder
 * and optional picture names with CLI11, checks that the folder exists, starts JUCE's GUI support,
 * and hands over to drawPictures. drawPictures walks the fixed table from allPictures, draws each
 * wanted entry with the display typeface and writes it through a temporary file. Exit status is 0
 * when every write succeeds, 1 when a write fails or the folder is missing, and 2 for usage
 * errors.
 */
#include "ArtPictures.h"

#include <CLI/CLI.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace
{
constexpr const char* toolName = "lumaspan_artgen";
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// draw receives the display typeface, which is null when the font file cannot be read; only the
// entries that take face use it.
struct Picture
{
    const char* name;
    std::function<juce::Image (juce::Typeface::Ptr)> draw;
};

const std::vector<Picture>& allPictures()
{
    // Each name serves as the output file name and as an allowed command-line value, and its
    // extension chooses the encoder in writeImage.
    static const std::vector<Picture> pictures {
        { "placa_acrilica.png", [] (auto) { return drawGlassPlate(); } },
        { "fondo_placa_metalica.jpg", [] (auto) { return drawMetalBackground(); } },
        { "logo_orvalen.png", [] (auto face) { return drawMakerLogo (face); } },
        { "panel_trasero_kla.jpg", [] (auto face) { return drawRearPanel (face); } },
    };
    return pictures;
}

std::vector<std::string> pictureNames()
{
    std::vector<std::string> names;
    for (const auto& picture : allPictures())
        names.emplace_back (picture.name);
    return names;
}

bool writeImage (const juce::Image& image, const juce::File& file)
{
    // Only a ".jpg" name gives JPEG; any other name is written as PNG.
    const bool jpeg = file.hasFileExtension ("jpg");
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpg;
    jpg.setQuality (0.85f);
    juce::ImageFileFormat& format = jpeg ? static_cast<juce::ImageFileFormat&> (jpg) : png;

    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    // JPEG has no alpha channel, so the image is converted to RGB first; PNG keeps the image as
    // drawn.
    const juce::Image toWrite = jpeg ? image.convertedToFormat (juce::Image::RGB) : image;
    // Checks both the encoder's result and the stream's status, so a failed write to disk also
    // counts as a failure.
    return format.writeImageToStream (toWrite, out) && out.getStatus().wasOk();
}

// Written beside the target and renamed, so a failed run leaves the old picture whole.
bool writePicture (const juce::Image& image, const juce::File& file)
{
    // A folder at the target path cannot be replaced, so this returns false and drawPictures
    // reports it.
    if (file.isDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    // If writing or renaming fails, the target is left untouched and the temporary file is removed
    // when it goes out of scope.
    return writeImage (image, temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

juce::Typeface::Ptr loadDisplayFace()
{
    juce::MemoryBlock data;
    // A missing or empty font file yields a null typeface, and the drawing code then falls back to
    // the default sans-serif font.
    juce::File (LUMASPAN_SOURCE_DIR).getChildFile ("resources/fonts/LeagueSpartan-Bold.otf").loadFileAsData (data);
    if (data.isEmpty())
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

int drawPictures (const juce::File& folder, const std::vector<std::string>& wanted)
{
    const auto face = loadDisplayFace();
    int failures = 0;
    for (const auto& picture : allPictures())
    {
        // An empty list means every picture. Because the loop runs over the table, a name given
        // twice is still drawn once, and unknown names were already refused by CLI::IsMember.
        if (! wanted.empty() && std::find (wanted.begin(), wanted.end(), picture.name) == wanted.end())
            continue;
        const auto file = folder.getChildFile (picture.name);
        if (writePicture (picture.draw (face), file))
        {
            // The size is read after the rename, so it is the size of the file now in place.
            std::cout << "wrote " << file.getFullPathName() << " (" << file.getSize() << " bytes)" << std::endl;
            continue;
        }
        // The loop keeps going after a failure, so the other pictures are still written; a single
        // failure makes the exit status 1.
        std::cerr << toolName << ": cannot write " << file.getFullPathName()
                  << (file.isDirectory() ? " (a folder is in its place)" : "") << std::endl;
        ++failures;
    }
    return failures == 0 ? 0 : exitFailed;
}

// Replaces CLI11's default message so that errors start with the tool's name.
std::string failureMessage (const CLI::App*, const CLI::Error& error)
{
    return std::string (toolName) + ": " + error.what() + "\nRun with --help for more information.\n";
}
} // namespace

int main (int argc, char** argv)
{
    CLI::App app ("Draws the editor's pictures into the folder given (the committed ones live in resources/).\n"
                  "Exit status: 0 success, 1 a picture could not be written (or no such folder), 2 usage.",
                  toolName);
    app.set_version_flag ("--version", std::string (toolName) + " " + LUMASPAN_VERSION);
    app.failure_message (failureMessage);
    std::string folderName;
    std::vector<std::string> wanted;
    app.add_option ("folder", folderName, "existing folder the pictures are written into")->required();
    app.add_option ("pictures", wanted, "pictures to draw (default: all)")->check (CLI::IsMember (pictureNames()));
    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // app.exit prints help, version or the error. Its 0 for help and version is kept, and
        // every real parse error becomes 2.
        return app.exit (error) == 0 ? 0 : exitUsage;
    }

    // A relative name is resolved against the working directory; an absolute one is used as given.
    const auto folder =
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (folderName.c_str()));
    if (! folder.isDirectory())
    {
        std::cerr << toolName << ": no folder at " << folder.getFullPathName() << std::endl;
        return exitFailed;
    }

    // Started only after the folder check and kept alive for the whole of drawPictures, since
    // fonts and image encoding run inside it.
    const juce::ScopedJuceInitialiser_GUI juce;
    return drawPictures (folder, wanted);
}

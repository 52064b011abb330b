#include "EditorTestSupport.h"
#include "common/EditorScene.h"
#include "editor/OrvalenEditor.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// The whole editor, with curves, holds, read-outs and a scope fixed by hand,
// drawn at two sizes and two scales and held to pictures drawn by the editor
// before its paint was reorganised. Reworking how the editor draws must not
// change what it draws. LUMASPAN_WRITE_REFERENCE=1 rewrites the pictures.
namespace
{
struct ReferenceCase
{
    int width;
    float scale;
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.width << " wide at " << c.scale; }

void fillFixedState (OrvalenProcessor& p)
{
    fillEditorScene (p, 3);
    for (int v = 0; v < OrvalenProcessor::numScopeSectors; ++v)
        p.scopeSectors[v] = 0.3f * std::exp (-std::pow (((float) v - 52.0f) / 18.0f, 2.0f));
}

juce::Image paintAt (OrvalenEditor& editor, float scale)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, false);
    return image;
}

// Share of pixels whose red, green, blue or alpha differs by more than 2/255.
double shareOff (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    long off = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y);
            const auto q = db.getPixelColour (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2
                || std::abs (p.getBlue() - q.getBlue()) > 2 || std::abs (p.getAlpha() - q.getAlpha()) > 2)
                ++off;
        }
    return (double) off / ((double) a.getWidth() * a.getHeight());
}

class EditorReferencePicture : public ::testing::TestWithParam<ReferenceCase>
{
};
} // namespace

TEST_P (EditorReferencePicture, DrawsWhatTheEditorDrewBefore)
{
    const auto c = GetParam();
    OrvalenProcessor p;
    fillFixedState (p);
    OrvalenEditor editor (p);
    editor.setSize (c.width, c.width * 580 / 800);
    // A tick takes in the read-outs and curves as the running editor would.
    editortest::pumpMessagesFor (60);
    fillFixedState (p);
    editortest::pumpMessagesFor (60);

    const auto picture = paintAt (editor, c.scale);
    const auto name = "editor_" + juce::String (c.width) + "_at_" + juce::String (c.scale);
    const auto referenceFile =
        juce::File (LUMASPAN_SOURCE_DIR).getChildFile ("tests/editor/reference").getChildFile (name + ".png");
    if (const char* write = std::getenv ("LUMASPAN_WRITE_REFERENCE"); write != nullptr && juce::String (write) == "1")
    {
        referenceFile.deleteFile();
        juce::FileOutputStream out (referenceFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << referenceFile.getFullPathName();
    ASSERT_EQ (reference.getBounds(), picture.getBounds());
    const auto off = shareOff (picture, reference);
    if (off > 0.0)
        editortest::saveArtefact (picture, "reference_now_" + name);
    EXPECT_LE (off, 0.001) << "share of pixels off by more than 2/255";
}

INSTANTIATE_TEST_SUITE_P (TwoSizesTwoScales,
                          EditorReferencePicture,
                          ::testing::Values (ReferenceCase { 800, 1.0f },
                                             ReferenceCase { 1200, 1.0f },
                                             ReferenceCase { 800, 2.0f },
                                             ReferenceCase { 1200, 2.0f }));

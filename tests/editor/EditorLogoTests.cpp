#include "EditorInternals.h"
#include "editor/OrvalenEditor.h"

#include "EditorTestSupport.h"
#include "processor/OrvalenProcessor.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
const juce::Colour fallbackFill (0xFF0C0E14);

using Mean = std::array<double, 3>;

// Mean colour of the part [u0, u1) x [v0, v1) (fractions of the width and
// height) of the picture laid over the flat fill.
Mean pictureMean (const juce::Image& picture, float u0, float u1, float v0, float v1)
{
    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    const auto x0 = (int) (u0 * (float) picture.getWidth()), x1 = (int) (u1 * (float) picture.getWidth());
    const auto y0 = (int) (v0 * (float) picture.getHeight()), y1 = (int) (v1 * (float) picture.getHeight());
    Mean sum {};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const auto a = c.getFloatAlpha();
            sum[0] += a * c.getRed() + (1.0f - a) * fallbackFill.getRed();
            sum[1] += a * c.getGreen() + (1.0f - a) * fallbackFill.getGreen();
            sum[2] += a * c.getBlue() + (1.0f - a) * fallbackFill.getBlue();
        }
    const auto n = (double) ((x1 - x0) * (y1 - y0));
    return { sum[0] / n, sum[1] / n, sum[2] / n };
}

// Mean colour of the drawn pixels whose centres lie in the same part of the
// logo's bounds.
Mean drawnMean (const juce::Image& frame, juce::Rectangle<float> bounds, float u0, float u1, float v0, float v1)
{
    Mean sum {};
    int n = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto u = ((float) x + 0.5f - bounds.getX()) / bounds.getWidth();
            const auto v = ((float) y + 0.5f - bounds.getY()) / bounds.getHeight();
            if (u < u0 || u >= u1 || v < v0 || v >= v1)
                continue;
            const auto c = frame.getPixelAt (x, y);
            sum[0] += c.getRed();
            sum[1] += c.getGreen();
            sum[2] += c.getBlue();
            ++n;
        }
    return { sum[0] / n, sum[1] / n, sum[2] / n };
}
} // namespace

// The logo is shrunk from a large picture; averaging premultiplied pixels as
// if they were straight colours darkened every half-transparent pixel once
// per halving (the teal triangle came out black, the ring dim).
TEST (EditorLogo, KeepsThePictureColoursAtEveryScale)
{
    const auto picture = EmbeddedArt::picture ("logo_orvalen_png");
    ASSERT_TRUE (picture.isValid());

    // Without the metal picture the frame is one flat colour, so the logo's
    // colours can be worked out from its picture alone.
    OrvalenProcessor processor;
    OrvalenEditor editor (processor, Drawing::cached, editortest::withoutPicture ("fondo_placa_metalica_jpg"));
    for (const auto width : { 800, 1200 })
        for (const auto scale : { 1.0f, 2.0f })
        {
            editor.setSize (width, width * 580 / 800);
            juce::Image frame (juce::Image::ARGB,
                               juce::roundToInt ((float) editor.getWidth() * scale),
                               juce::roundToInt ((float) editor.getHeight() * scale),
                               true);
            {
                juce::Graphics g (frame);
                g.addTransform (juce::AffineTransform::scale (scale));
                editor.paintEntireComponent (g, false);
            }
            const auto bounds = EditorInternals::logoBounds (editor) * scale;
            const auto what = juce::String (width) + " at " + juce::String (scale);
            editortest::saveArtefact (frame.getClippedImage (bounds.getSmallestIntegerContainer()),
                                      "logo_" + juce::String (width) + "_at_" + juce::String (scale));

            struct Part
            {
                const char* name;
                float u0, u1, v0, v1;
            };
            const Part parts[] = { { "whole logo", 0.0f, 1.0f, 0.0f, 1.0f },
                                   { "ring", 0.3f, 0.7f, 0.0f, 0.5f },
                                   { "inside of the triangle", 0.44f, 0.56f, 0.2f, 0.38f },
                                   { "lettering", 0.0f, 1.0f, 0.55f, 1.0f } };
            for (const auto& p : parts)
            {
                const auto expected = pictureMean (picture, p.u0, p.u1, p.v0, p.v1);
                const auto drawn = drawnMean (frame, bounds, p.u0, p.u1, p.v0, p.v1);
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR (drawn[k], expected[k], 4.0) << what << ", " << p.name << ", channel " << k;
            }
        }
}

// Text widths: shaped with HarfBuzz on the loaded face, or estimated when no face is loaded.
#pragma once

#include <string_view>

#include "mermaid/fonts.h"

// HarfBuzz's handles, declared here so that users of this header need not see HarfBuzz.
struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace mermaid {

struct FontContext {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    double upem = 1000;
    double ascender = 0.9;   // in em
    double descender = 0.2;  // in em, positive below the baseline
    FontContext() = default;
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;
    ~FontContext();
};

class Measurer {
  public:
    explicit Measurer(const FontContext* fonts) : fonts_(fonts) {}
    // Advance width in pixels of one line of text at `size` pixels.
    double width(std::string_view text, double size, bool bold = false) const;
    // Distance from a line's vertical centre down to its baseline.
    double baseline_offset(double size) const;

  private:
    const FontContext* fonts_;
};

// Estimated advance of one character in em, for text the face cannot measure.
double estimate_advance(char32_t cp);

}  // namespace mermaid

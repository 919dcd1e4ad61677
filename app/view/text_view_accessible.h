// What assistive technology sees of the preview's text view: its text, where each picture stands as
// an embedded object character, and one child per picture named by what it shows (a formula's TeX,
// "Mermaid diagram" and the diagram's type, an image's alt text).
#pragma once

namespace tavi::app {

// Registers the accessible interface of preview text views; called once per process, more calls do
// nothing.
void installTextViewAccessibility();

}  // namespace tavi::app

#pragma once
// The skin engine's three calls, in one place. The program's windows draw themselves (PNG
// buttons and the program's own controls), so the engine is optional and this build has none:
// the calls keep their places (a window handed over, the speed slider, the end) and change
// nothing.
class QWidget;

class SkinEngine {
public:
    static constexpr char kSliderSkin[] = "belv_af.urf";

    // A window whose controls the engine would skin (ordinal 3, with 0).
    static void Attach(QWidget* window);
    // The PTZ page's speed slider (ordinal 9, with 228, 1, 1, the skin file, 0, 0).
    static void AttachSlider(QWidget* slider);
    // The end of the engine when the program leaves its message loop (ordinal 2).
    static void Shutdown();
};

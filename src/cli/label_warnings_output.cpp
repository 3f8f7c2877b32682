/*
 * Prints a layout's warnings to standard output, first starting an offscreen Qt application if the
 * process has none.
 */
#include "cli/label_warnings_output.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "label/print/label_renderer.h"

namespace velmora {

int PrintLabelWarnings(const TipsConfig& layout, int dpi) {
    // Text widths come from the fonts, which need a GUI application (never a display).
    std::unique_ptr<QGuiApplication> app;
    if (QGuiApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QGuiApplication refers to argc and argv as long as it lives; app itself
        // is destroyed on return, so an application made here serves one call.
        static int argc = 1;
        static char program[] = "velmora";
        static char* argv[] = {program, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    const std::vector<std::string> warnings = LabelLayoutWarnings(layout, dpi);
    for (const std::string& w : warnings) std::printf("warning: %s\n", w.c_str());
    return static_cast<int>(warnings.size());
}

}  // namespace velmora

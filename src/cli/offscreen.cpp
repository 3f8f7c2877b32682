/*
 * Fills in two environment variables that Qt reads while starting, leaving values already set
 * alone, so the call has to come before the application object is constructed.
 */
#include "cli/offscreen.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

void UseOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/runtime-" + std::to_string(::getuid());
        if (::mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    }
}

}  // namespace velmora

#include "language.h"

namespace velmora {

std::string GetText(std::string_view, std::string_view default_text) {
    return std::string(default_text);
}

}  // namespace velmora

#pragma once
// The language catalogue: every visible text is looked up as (English key, Chinese default).
#include <string>
#include <string_view>

namespace velmora {

// The current language's text for `key` when the loaded language file has a non-empty one,
// otherwise `default_text` (the Simplified Chinese default). Without a loaded catalogue every
// text is its default.
std::string GetText(std::string_view key, std::string_view default_text);

}  // namespace velmora

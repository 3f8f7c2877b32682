// The language list and language file readers on arbitrary bytes: nothing crashes, and what is
// kept obeys the list's limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/language.h"

using velmora::LanguageList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LanguageList list = LanguageList::Parse(bytes);
    if (list.count < 0) std::abort();
    for (const auto& e : list.entries) {
        if (e.code.size() > LanguageList::kMaxFieldBytes || e.name.size() > LanguageList::kMaxFieldBytes) std::abort();
        if (e.code.find('/') != std::string::npos || e.code == "..") std::abort();
    }
    auto texts = velmora::ParseLanguageTexts(bytes);
    for (const auto& [key, text] : texts)
        if (key.empty()) std::abort();
    return 0;
}
